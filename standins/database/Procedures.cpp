#include "Procedures.h"
#include "OdbcConnection.h"

namespace {

const std::vector<ProcedureDef>& Definitions()
{
    static const std::vector<ProcedureDef> defs = {};
    return defs;
}

}  // namespace

const ProcedureDef* gpoFindProcedure(const std::wstring& name)
{
    for (const auto& d : Definitions())
        if (gbSameSqlName(d.name, name))
            return &d;
    return nullptr;
}

void gvInsertLogRows(OdbcConnection&, const std::wstring&, const std::vector<TRVTLogRow>&,
                     const std::wstring&, const std::wstring&)
{
}
