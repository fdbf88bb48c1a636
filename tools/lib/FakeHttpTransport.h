// A stand-in for the download service's transport (app/Download.h): it answers every request with
// the response it was given and records what the worker asked for. It can refuse a certificate
// like a real HTTPS client, fail the sending or a read, or hold a read until the download is
// aborted. The tests, the fuzz target and the benchmarks install it with InstallFakeHttp.
#pragma once

#include "app/Download.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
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
};

// A whole body returned in reads of `chunk` bytes.
std::vector<std::string> SplitBody(std::string_view body, size_t chunk);

// A response read from the text of an HTTP/1.x response: the status line, the headers (a
// Content-Length header gives the length text) and, after the empty line, the body. Bytes that
// make no status line give status -1. Used by the fuzz target.
FakeHttpResponse ParseFakeHttpResponse(std::string_view text, size_t chunk);

// What the worker did with the fake.
struct FakeHttpRecord {
    int transports = 0;
    HttpRequest request;
    bool sent = false;
    std::atomic<bool> cancelled{false};
};

// Installs the fake as the download service's transport for the scope: each transport made
// answers with `response`.
class InstallFakeHttp {
public:
    explicit InstallFakeHttp(FakeHttpResponse response);
    ~InstallFakeHttp();
    InstallFakeHttp(const InstallFakeHttp &) = delete;
    InstallFakeHttp &operator=(const InstallFakeHttp &) = delete;
    FakeHttpRecord &Record();

private:
    HttpTransportFactory previous_;
};

}  // namespace zvtools
