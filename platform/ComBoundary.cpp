#include "ComBoundary.h"
#include <exception>
#include <new>
#include "ComError.h"

HRESULT ghResultFromCaughtException() noexcept
{
    if (!std::current_exception())
        return E_UNEXPECTED;
    try {
        throw;
    } catch (const ComError& e) {
        // A ComError never carries a success code out through a boundary.
        return FAILED(e.GetErrorCode()) ? e.GetErrorCode() : E_UNEXPECTED;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}
