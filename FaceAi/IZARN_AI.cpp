// The plug-in interface's special members, kept out of line so the program
// holds (and exports) the one copy the plug-in derives from.
#include "FaceAi/IZARN_AI.h"

IZARN_AI::IZARN_AI() noexcept = default;
IZARN_AI::IZARN_AI(const IZARN_AI&) noexcept = default;
IZARN_AI::IZARN_AI(IZARN_AI&&) noexcept = default;
IZARN_AI& IZARN_AI::operator=(const IZARN_AI&) noexcept = default;
IZARN_AI& IZARN_AI::operator=(IZARN_AI&&) noexcept = default;
