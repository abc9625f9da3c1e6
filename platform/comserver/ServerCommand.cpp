/*
 * Splits the argument text at white space and returns the command of the first token that matches
 * a switch in its table, or Serve when none does.
 */
#include "ServerCommand.h"
#include <cwctype>
#include <windows.h>

ServerCommand geParseServerCommand(const std::wstring& arguments)
{
    static const struct {
        const wchar_t* name;
        ServerCommand command;
    } switches[] = {
        {L"RegServer", ServerCommand::RegServer},
        {L"UnregServer", ServerCommand::UnregServer},
        {L"RegServerPerUser", ServerCommand::RegServerPerUser},
        {L"UnregServerPerUser", ServerCommand::UnregServerPerUser},
    };
    size_t i = 0;
    while (i < arguments.size()) {
        while (i < arguments.size() && std::iswspace(arguments[i]))
            ++i;
        size_t start = i;
        while (i < arguments.size() && !std::iswspace(arguments[i]))
            ++i;
        std::wstring token = arguments.substr(start, i - start);
        if (token.size() < 2 || (token[0] != L'/' && token[0] != L'-'))
            continue;
        // The whole name must match, so "/RegServerPerUser" is not taken for RegServer although
        // that entry comes first.
        for (const auto& s : switches)
            if (_wcsicmp(token.c_str() + 1, s.name) == 0)
                return s.command;
    }
    return ServerCommand::Serve;
}
