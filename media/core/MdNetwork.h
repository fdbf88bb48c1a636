// The media layer's network entry points. Networking is never started in this program: no network
// handle type is registered and no socket is opened, so the per-frame service and the end return
// at once, and a socket notification can only name a socket the layer does not know.
#pragma once

#include <cstdint>

// The window message of socket notifications (WM_USER + 261).
enum { NETWORK_SOCKET_MESSAGE = 0x0400 + 261 };

// The message pump's per-frame network service. 0.
int ServiceNetwork(int flag);
// The window procedure's WM_USER + 261: 0 for a socket that is not in the handle list.
int HandleSocketNotification(void *window, unsigned message, uintptr_t socket, intptr_t event);
// The layer's end. 0.
int EndNetwork();
// 1 once networking was started (never in this program).
int IsNetworkStarted();
