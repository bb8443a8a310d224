// Expansion of the manager's variable references.
#include "envMgr/env_mgr.h"
#include "misc/env_expand.h"
#include "misc/environment.h"
#include "string/expand.h"
#include "string/match_cmd.h"

namespace Zorv {

namespace {

// What a match command gives its driver to stop the run.
constexpr int32 kStop = 2;

} // namespace

// Resolves one name between the delimiters: the manager's variable of that name (in any letter
// case), else the environment's value when it is set and not empty.
class CEnvStrMatchCmd : public IStrMatchCmd<stringEx> {
public:
    CEnvStrMatchCmd(CEnvMgr* manager, EnvExpandBudget& budget, uint64_t delimiterLength)
        : m_manager(manager), m_budget(budget), m_delimiterLength(delimiterLength) {}

    int32 Match(const stringEx& name, stringEx& value) override {
        bool resolved = false;
        if (m_manager) {
            // Looked up and read under one hold of the lock: a removal by another thread in
            // between can not turn a present variable into a failing read.
            CFakeRegistry& variables = m_manager->m_variables;
            CRegistryLockGuard guard(variables);
            if (variables.HasValue(name)) {
                variables.ReadValue(name, value, EnvMgrExpandableValues);
                resolved = true;
            }
        }
        if (!resolved) {
            value = GetEnv(name);
            if (value.IsEmpty()) return 0;
        }
        if (!m_budget.Take(name.Length() + m_delimiterLength, value.Length())) return kStop;
        found = true;
        return 1;
    }

    bool found = false;

private:
    CEnvMgr* m_manager;
    EnvExpandBudget& m_budget;
    uint64_t m_delimiterLength;
};

void CEnvMgr::ExpandString(stringEx& text) {
    // The text is rewritten in place: a view of someone else's memory gets a copy of its own first.
    if (text.IsBorrowed()) text = stringEx(text.CStr(), text.Length());
    Expand(text, this, m_openDelim, m_closeDelim, m_escapeChar, m_escapePair, 0);
}

void CEnvMgr::Expand(stringEx& text, CEnvMgr* manager, const stringEx& openDelim, const stringEx& closeDelim,
                     const stringEx& escapeChar, const stringEx& escapePair, uint32 pass) {
    EnvExpandBudget budget(text.Length());
    for (;; ++pass) {
        CEnvStrMatchCmd cmd(manager, budget, openDelim.Length() + closeDelim.Length());
        text.ExpandDelimited(openDelim, closeDelim, cmd, true);
        // The growth or replacement bound ends the expansion with the text as it stands.
        if (budget.exhausted) return;
        if (!cmd.found || pass + 1 >= static_cast<uint32>(kEnvExpandMaxPasses)) break;
    }
    text = ExpandEnvString(text);
    if (escapeChar.IsEmpty() || escapeChar[0] == GetEnvRefChar()) return;
    text.Replace(escapePair, escapeChar, 0, true);
}

} // namespace Zorv
