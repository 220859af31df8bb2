/*
 * Holds a change back until the console reads a typed yes.
 */
#include "run/confirm.h"

#include <optional>
#include <string>

namespace tolmere {

bool confirmed(Console& out, Text what, std::initializer_list<TextArg> arguments) {
  if (!out.is_own_window()) return true;
  out.say(what, arguments);
  out.say(Text::kConfirmPrompt);
  const std::optional<std::string> answer = out.read_line();
  // Ended input leaves `answer` empty, so it is tested before the dereference.
  return answer && (*answer == "y" || *answer == "Y");
}

}  // namespace tolmere
