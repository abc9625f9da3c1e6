#include "checkin/OverwriteTurn.h"

OverwriteTurn::OverwriteTurn(std::wstring folder)
{
    while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/'))
        folder.pop_back();
    m_path = (folder.empty() ? std::wstring(L".") : folder) + L"\\~&OverwriteTurn.lck";
}

OverwriteTurn::Take OverwriteTurn::meTryTake()
{
    if (m_file)
        return Take::Taken;
    // No sharing: a second opener is refused while the holder's handle is open.
    HANDLE file = ::CreateFileW(m_path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        m_error = ::GetLastError();
        // A file whose holder just closed it may still be on its way out.
        return m_error == ERROR_SHARING_VIOLATION || m_error == ERROR_ACCESS_DENIED ? Take::Busy : Take::Failed;
    }
    m_file.Reset(file);
    m_error = 0;
    return Take::Taken;
}

