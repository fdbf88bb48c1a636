// The network entry points while networking is not started.
#include "MdNetwork.h"

#include "MdLog.h"

namespace {

// Networking would set this when it started its handle type and notification window; nothing in
// this program starts it.
int g_networkStarted = 0;

} // namespace

int IsNetworkStarted() { return g_networkStarted; }

int ServiceNetwork(int) { return 0; }

int HandleSocketNotification(void *, unsigned, uintptr_t, intptr_t) {
    // No network handle exists, so no socket can be found in the handle list.
    WriteLogUtf16(u"通信エラー No.1\n");
    return 0;
}

int EndNetwork() { return 0; }
