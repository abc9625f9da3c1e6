#include <thread>
#include <vector>
#include "LexaraFixture.h"

namespace {

TEST_F(LexaraTest, EnglishDefaultWithoutAStringFile)
{
    EXPECT_EQ(L"Next >", TSS_internal(12324, L"Traviso", nullptr, L"Next >"));
    EXPECT_EQ(L"", TSS_internal(1, L"TS", nullptr, nullptr));
    gvSetStringFolder(folder);
    push(L"Traviso");  // language GB: no such file, defaults stay
    EXPECT_EQ(L"Next >", TSS_internal(12324, L"Traviso", nullptr, L"Next >"));
}

TEST_F(LexaraTest, TranslatesBySectionContextAndId)
{
    gvInitStrDll(L"Brand", L"Product", L"DE", L"", L"Traviso");
    gvSetStringFolder(folder);
    push(L"Traviso");
    EXPECT_EQ(L"Protokolldatei '%s' nicht angelegt", TSS_internal(59, L"TS", nullptr, L"english"));
    EXPECT_EQ(L"Vorschau", TSS_internal(59, L"TS", L"PreviewView", L"english"));
    EXPECT_EQ(L"Weiter >", TSS_internal(12324, L"Traviso", nullptr, L"Next >"));
    EXPECT_EQ(L"english", TSS_internal(60, L"TS", nullptr, L"english"));
    EXPECT_EQ(L"english", TSS_internal(59, L"Other", nullptr, L"english"));

    gvClearContents();
    EXPECT_EQ(L"english", TSS_internal(59, L"TS", nullptr, L"english"));
    push(L"Traviso");  // loaded again on the next push
    EXPECT_EQ(L"Vorschau", TSS_internal(59, L"TS", L"PreviewView", L"english"));

    gvPopDefaultFile();
    gvPopDefaultFile();
    depth = 0;
    EXPECT_EQ(L"english", TSS_internal(59, L"TS", nullptr, L"english"));
    gvPopDefaultFile();  // popping an empty stack is harmless
}

// A worker thread that used the texts must end cleanly (no per-thread object
// with a destructor in the runtime's thread-exit path).
TEST_F(LexaraTest, DefaultFileBelongsToThePushingThread)
{
    gvInitStrDll(L"", L"", L"DE", L"", L"");
    gvSetStringFolder(folder);
    push(L"Traviso");
    std::wstring other;
    std::thread([&] { other = TSS_internal(59, L"TS", nullptr, L"english"); }).join();
    EXPECT_EQ(L"english", other);
    std::thread([&] {
        gvPushDefaultFile(L"Traviso");
        other = TSS_internal(59, L"TS", L"PreviewView", L"english");
        gvPopDefaultFile();
    }).join();
    EXPECT_EQ(L"Vorschau", other);

    // Many short workers, as the progress dialog starts them; none may crash on exit.
    for (int i = 0; i < 64; ++i) {
        std::thread([&, i] {
            std::vector<std::wstring> churn(i % 7 + 1, std::wstring(i * 3 + 1, L'c'));
            other = TSS_internal(59, L"TS", nullptr, L"english");
            gvPushDefaultFile(L"Traviso");
            gvPopDefaultFile();
        }).join();
    }
    EXPECT_EQ(L"english", other);
}

}  // namespace
