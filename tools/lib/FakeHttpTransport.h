// A stand-in for the download service's transport (app/Download.h): it answers every request with
// the response it was given and records what the worker asked for. It can refuse a certificate
// like a real HTTPS client, fail the sending or a read, hold a read until the download is aborted,
// and stall like a server that stops answering, deaf to the cancel as some systems' clients are,
// until the test ends the stall. The tests, the fuzz target and the benchmarks install it with
// InstallFakeHttp; ManualDownloadClock gives them a clock of their own for the download's
// timeouts, and AwaitDownloadEnd polls a download to its end as the frames do.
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

// Where a transport stalls, deaf to Cancel, until the test calls FakeHttpRecord::EndStalls (or a
// safety cap of minutes has passed): kConnect in Send without a connection, which then fails;
// kHeaders in Send after reporting the connection, which then goes on; kLastRead in the read after
// the last chunk, which then fails.
enum class FakeStall { kNone, kConnect, kHeaders, kLastRead };

// A redirect the fake answers with.
struct FakeRedirect {
    int status = 302;
    std::string location;
};

struct FakeHttpResponse {
    // The first exchanges answer with these redirects, in order, then with the response below;
    // with redirectsRepeat, the redirects go round for ever.
    std::vector<FakeRedirect> redirects;
    bool redirectsRepeat = false;
    bool sendFails = false;
    FakeCertificateError certificate = FakeCertificateError::kNone;  // HTTPS only
    int status = 200;
    bool hasLength = true;       // false: no Content-Length header
    std::string lengthText;      // with hasLength; empty: the body's size
    std::vector<std::string> chunks;  // the body, as the reads return it
    size_t repeat = 1;           // the chunks are served this many times over
    int failReadAt = -1;         // this read (0 first) fails
    bool holdLastRead = false;   // the read after the last chunk waits until Cancel, then fails
    FakeStall stall = FakeStall::kNone;
    size_t stallAtSend = 0;  // kConnect and kHeaders stall this Send (0 the first)
    // Every read moves the ManualDownloadClock on by this much before it returns: the time the
    // server took to send the piece.
    uint32_t readGapMs = 0;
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
    HttpRequest request;              // the last one sent
    std::vector<HttpRequest> requests;  // every one sent, in order
    bool sent = false;
    std::atomic<bool> cancelled{false};
    std::atomic<int> running{0};  // transports not destroyed yet
    std::atomic<int> stalled{0};  // transports in their stall now

    // Waits (with a safety cap of minutes) until `count` transports are in their stall.
    bool AwaitStalled(int count);
    // Ends every stall, now and after.
    void EndStalls();
    // Waits (with a safety cap of minutes) until no transport of this fake is left.
    bool AwaitNoneRunning();

    std::mutex mutex;
    std::condition_variable changed;
    bool stallsEnded = false;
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

// The download clock of a test, for its scope: it stands still until Advance (or a fake's read
// gap) moves it, so that a timeout passes only when the test says and never because the machine
// is slow.
class ManualDownloadClock {
public:
    ManualDownloadClock();
    ~ManualDownloadClock();
    ManualDownloadClock(const ManualDownloadClock &) = delete;
    ManualDownloadClock &operator=(const ManualDownloadClock &) = delete;
    static void Advance(uint32_t ms);

private:
    DownloadClock previous_;
};

// Polls the download as the frames do until the service is free again. False when it still runs
// after the safety cap (minutes: only a hang reaches it).
bool AwaitDownloadEnd();

}  // namespace zvtools
