// A stand-in for the download service's transport (app/Download.h): it answers every request with
// the response it was given and records what the worker asked for. It can refuse a certificate
// like a real HTTPS client, fail the sending or a read, hold a read until the download is aborted,
// and stall like a server that stops answering, deaf to the cancel as some systems' clients are.
// The tests, the fuzz target and the benchmarks install it with InstallFakeHttp.
#pragma once

#include "app/Download.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace zvtools {

enum class FakeCertificateError { kNone, kNameInvalid, kDateInvalid, kUnknownAuthority, kRevoked };

struct FakeHttpResponse {
    bool sendFails = false;
    FakeCertificateError certificate = FakeCertificateError::kNone;  // HTTPS only
    int status = 200;
    bool hasLength = true;       // false: no Content-Length header
    std::string lengthText;      // with hasLength; empty: the body's size
    std::vector<std::string> chunks;  // the body, as the reads return it
    size_t repeat = 1;           // the chunks are served this many times over
    int failReadAt = -1;         // this read (0 first) fails
    bool holdLastRead = false;   // the read after the last chunk waits until Cancel, then fails
    // Stalls, each deaf to Cancel: Send waits this long without a connection, then fails; Send
    // reports the connection, then waits this long for the headers, then goes on; every read
    // waits this long before it returns; the read after the last chunk waits this long, then fails.
    int connectStallMs = 0;
    int headersStallMs = 0;
    int readGapMs = 0;
    int lastReadStallMs = 0;
};

// A whole body returned in reads of `chunk` bytes.
std::vector<std::string> SplitBody(std::string_view body, size_t chunk);

// A response read from the text of an HTTP/1.x response: the status line, the headers (a
// Content-Length header gives the length text) and, after the empty line, the body. Bytes that
// make no status line give status -1. Used by the fuzz target.
FakeHttpResponse ParseFakeHttpResponse(std::string_view text, size_t chunk);

// What the worker did with the fake.
struct FakeHttpRecord {
    std::atomic<int> transports{0};
    HttpRequest request;
    bool sent = false;
    std::atomic<bool> cancelled{false};
    std::atomic<int> running{0};  // transports not destroyed yet
};

// Installs the fake as the download service's transport for the scope: each transport made
// answers with `response`. Scopes nest: the inner one's fake answers until it ends. A transport
// outliving its scope (a worker let go in a stall) keeps its response and record.
struct FakeHttp;

class InstallFakeHttp {
public:
    explicit InstallFakeHttp(FakeHttpResponse response);
    ~InstallFakeHttp();
    InstallFakeHttp(const InstallFakeHttp &) = delete;
    InstallFakeHttp &operator=(const InstallFakeHttp &) = delete;
    FakeHttpRecord &Record();

private:
    HttpTransportFactory previous_;
    std::shared_ptr<FakeHttp> fake_, previousFake_;
};

}  // namespace zvtools
