// The call commands: code 210 calls a common event (with up to 15 integer and 15 string arguments
// and a return value) or a map event's page, code 300 calls a common event by name or loads a
// ".common" file of further common events and calls the first, and code 211 asks for a common
// event or a map event to start later. A callee runs in its caller's `child` slot from the same
// frame on; its caller goes on once it has ended.
//
// Integer arguments of 210 (300 has the same from index 2 on and names its callee by string
// argument 0): 1 the callee (below 500,000 a map event, -1 this event; 500,000 + c common event c;
// 600,000 + k the common event k - 100 away from the caller's own, kept inside the list); 2 the
// argument word (bits 0..3 the integer arguments ni, 4..7 the string arguments ns, 8 the name of
// 300 is expanded, 12..19 string argument k is a text of the command, 24 a return value is
// wanted), or for a map event the page (negative: the active page); then the ni integer operands,
// the ns string variables and the variable receiving the return value.
//
// Calls are bounded so the chain of interpreters (run by recursion) always fits on the stack: a
// common-event call by number from a callee deeper than 500 is refused, one by name only warned
// about; beyond a chain of kMaxCallChain interpreters every call is refused.
#pragma once

class EventInterpreter;

// The most interpreters one chain of calls may hold: a caller at depth 0 and callees down to
// depth 502 (a call by name from depth 501 is made).
constexpr int kMaxCallChain = 503;

bool ExecCallEventCommand(EventInterpreter &interpreter);          // 210
bool ExecRequestEventStartCommand(EventInterpreter &interpreter);  // 211
bool ExecCallEventByNameCommand(EventInterpreter &interpreter);    // 300
