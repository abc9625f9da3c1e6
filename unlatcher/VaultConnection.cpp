#include "VaultConnection.h"

struct VaultConnection::Impl {};

namespace {
DWORD g_retryWaitMs = 1000;
}

VaultConnection::VaultConnection() : m_impl(nullptr) {}
VaultConnection::~VaultConnection() {}
void VaultConnection::mvSetRetryWait(DWORD ms) noexcept { g_retryWaitMs = ms; }
bool VaultConnection::mbLogin(const std::wstring&) { m_hrLast = E_NOTIMPL; return false; }
bool VaultConnection::mbCheckIn(long, const std::wstring&, long&) { m_hrLast = E_NOTIMPL; return false; }
bool VaultConnection::mbUndoLock(long) { m_hrLast = E_NOTIMPL; return false; }
