#pragma once
// The On screen rules' regular expressions. Used inside this folder only.

#include "platform/text/text_pattern.h"

namespace OnScreenText {

using Pattern = platform::text::TextPattern;

} // namespace OnScreenText
