// The move-route interpreter comes with Map II (both forms: the character's, for forced routes and
// the player's routes, and the event's own, whose steps check for touching the player). Until then
// routes do not advance: an event of movement type 1 and a character with a forced route stand.
#include "scene/GameEvent.h"

void Game_Character::ProcessMoveRoute() {}

void Game_Event::ProcessMoveRoute() {}
