/*
 * Hands out the vault that was set, or else a new COM-backed one for each call, which is not
 * stored here.
 */
#include "WifVault.h"
#include <mutex>

std::shared_ptr<WifVault> gpoCreateComWifVault();  // WifVaultCom.cpp

namespace {
std::mutex g_lock;
std::shared_ptr<WifVault> g_vault;
}

void gvSetWifVault(std::shared_ptr<WifVault> vault)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_vault = std::move(vault);
}

std::shared_ptr<WifVault> gpoGetWifVault()
{
    {
        std::lock_guard<std::mutex> guard(g_lock);
        if (g_vault)
            return g_vault;
    }
    return gpoCreateComWifVault();
}
