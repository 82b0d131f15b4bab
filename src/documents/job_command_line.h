// The text syntax of job command lines: option names, how a path is quoted into a line, and how a
// line is split back into its arguments. The writer (FilterDoc::ToCommandLine) and the reader of job
// lines use these two halves together, so every text the writer quotes reads back unchanged.
// Any thread; pure functions. Splitting reports a broken line (an unterminated quote, a line ending in
// a lone backslash) by answering false; nothing else can fail.
#pragma once

#include <vector>

#include <wx/string.h>

// "-" followed by the name ("i" gives "-i").
wxString GetOptionPrefix(const wxString& name);

// The text between double quotes, with every backslash and every double quote preceded by a
// backslash: "a\"b" for a"b, "C:\\x\\" for C:\x\ (a trailing backslash cannot escape the closing quote).
wxString QuoteCommandLineArgument(const wxString& text);

// Splits a line as a POSIX shell would split words (without expansions): blanks, tabs and line breaks
// separate arguments; double quotes group and a backslash inside them takes the next character
// literally; single quotes group with no escapes; outside quotes a backslash also takes the next
// character literally. Quoted parts join the text around them into one argument ("--x=\"a b\"" is
// --x=a b); "" gives an empty argument. False, with `args` holding what was split so far, for an
// unterminated quote or a final lone backslash.
bool SplitJobCommandLine(const wxString& line, std::vector<wxString>& args);
