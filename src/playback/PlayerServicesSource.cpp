/*
 * Wraps a factory that runs on each make() call; an empty factory yields default-constructed
 * services, whose settings and output are null.
 */
#include "playback/PlayerServicesSource.h"

#include <utility>

namespace quenlo {

PlayerServicesSource::PlayerServicesSource(Factory factory, QObject* parent)
    : QObject(parent), m_factory(std::move(factory)) {}

PlayerServices PlayerServicesSource::make() const {
    return m_factory ? m_factory() : PlayerServices{};
}

}  // namespace quenlo
