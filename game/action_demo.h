// The game: walk, jump and throw a square. GameMain is the program's entry
// function; main() only calls it, so tests can run the loop in-process.
#pragma once

int GameMain();
