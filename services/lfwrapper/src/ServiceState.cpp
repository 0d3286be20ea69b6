/*
 * Gives out the process's single Service, built on the first call.
 */
#include "ServiceState.h"

namespace lf {

Service& S()
{
    static Service service;
    return service;
}

} // namespace lf
