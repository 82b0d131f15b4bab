// The printf placeholders of a catalogue text, and the check that a translation asks for exactly the
// arguments its English text is formatted with. A translation whose placeholders disagree with the
// English one would make the formatter read an argument of the wrong type (a crash with "%s"), so the
// catalogue generator refuses it and the build fails. Plain C++ without the toolkit, so the generator
// can compile it too. Any thread; no state. Failure is a false result with a one-line reason.
#pragma once

#include <map>
#include <string>

// What one argument of a format is read as: a length modifier and a kind ("int", "double", "string",
// "char", "pointer"), e.g. "l int". Signedness and radix do not change how an integer is read.
using FormatArgumentKinds = std::map<int, std::string>;  // by argument number, from 1

// Reads the placeholders of a printf format ("%%" is a literal percent). Sequential ("%s") and
// positional ("%2$s", "*3$") placeholders may not be mixed; positional ones must use every argument
// from 1 up to the highest; "%n" and unknown conversions are refused. On failure returns false and,
// when `error` is given, says why.
bool ReadFormatArguments(const std::string& format, FormatArgumentKinds& kinds, std::string* error);

// True when `translation` consumes the same arguments, by number and kind, as `english`, so
// positional placeholders may appear in another order. False, with a reason, otherwise, and also
// when either text is not a valid format.
bool FormatSpecifiersMatch(const std::string& english, const std::string& translation, std::string* error);
