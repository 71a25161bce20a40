/*
 * Replaces a null constructor argument with fresh routes or the unavailable link side, so the
 * forwarding methods needn't test for null.
 */
#include "links/RoutesLinkSide.h"

namespace sonark::links {

RoutesLinkSide::RoutesLinkSide(std::shared_ptr<LinkRoutes> routes, std::shared_ptr<dropbox::LinkSide> rest)
    : routes_(routes ? std::move(routes) : std::make_shared<LinkRoutes>()),
      rest_(rest ? std::move(rest) : dropbox::LinkSide::unavailable()) {}

}  // namespace sonark::links
