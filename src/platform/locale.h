#pragma once
// The user's language as a Windows-style language id, from the POSIX locale
// (LC_ALL, LC_MESSAGES, LANG): 1033 for English (United States), which is the
// one language whose dates the program writes month first.
namespace vel::platform {
int userLanguageId();
}
