#pragma once
// An in-process stand-in for the batch check-in server, registered under its
// class id for the length of a test: records what each object is asked and
// answers with scripted per-id results.
#include <windows.h>
#include <map>
#include <memory>
#include <vector>
#include "Unlatcher.h"

struct FakeResult {
    long unlock = S_OK;
    long undo = S_OK;
    long version = 0;
};

// What all objects of one registration saw.
struct FakeBatchUnlockLog {
    int objectsCreated = 0;
    int objectsAlive = 0;
    HRESULT hrCommit = S_OK;                 // answer of every Commit
    // Above 0: an object that made this many commits answers every later call
    // as a proxy whose server process ended.
    int objectDiesAfterCommits = 0;
    std::map<long, FakeResult> results;      // per id; an id not here was "never handled"
    struct Pass {
        int object = 0;                      // 1-based creation number
        std::vector<long> unlockIds;
        std::vector<long> undoIds;
    };
    std::vector<Pass> commits;
    std::vector<long> resultReads;           // ids asked through GetFileResult
};

// Registers the fake class object on construction and revokes it on destruction.
class FakeBatchUnlockServer {
public:
    FakeBatchUnlockServer();
    ~FakeBatchUnlockServer();
    FakeBatchUnlockServer(const FakeBatchUnlockServer&) = delete;
    FakeBatchUnlockServer& operator=(const FakeBatchUnlockServer&) = delete;

    FakeBatchUnlockLog& Log() { return *m_log; }

private:
    std::shared_ptr<FakeBatchUnlockLog> m_log;
    DWORD m_cookie = 0;
};
