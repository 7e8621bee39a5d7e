/*
 * Hands GameMain's result to the system as exit status, nonzero when InitPlatform fails.
 */
#include "game/action_demo.h"

int main() { return GameMain(); }
