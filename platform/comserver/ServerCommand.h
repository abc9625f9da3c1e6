#pragma once
// The command line of a COM local server: a registration switch after "/" or
// "-" (compared without case), or nothing, which means serve COM.
#include <string>

enum class ServerCommand { Serve, RegServer, UnregServer, RegServerPerUser, UnregServerPerUser };

// Reads the arguments after the program name; the first switch found counts,
// unknown tokens (such as "-Embedding") are ignored.
ServerCommand geParseServerCommand(const std::wstring& arguments);
