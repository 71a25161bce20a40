#include "links/LinkRef.h"

namespace sonark::links {

std::size_t qHash(const LinkRef& ref, std::size_t seed) noexcept {
    // Absent and empty passwords hash apart, as they compare apart.
    seed = qHashMulti(seed, ref.url, ref.password.has_value());
    return ref.password ? qHashMulti(seed, *ref.password) : seed;
}

}  // namespace sonark::links
