#include "common/boundproc.h"

#include "common/threads.h"

namespace Common {

bool StartThread(const BoundProc<int()> &procedure, int &handle, bool keep)
{
    handle = 0;
    if (!procedure)
        return false;
    // The thread's argument is not used.
    return StartThread([procedure](int) { return procedure(); }, 0, handle, keep);
}

} // namespace Common
