#pragma once

#include <functional>

#include <QObject>

#include "playback/PlayerServices.h"

namespace quenlo {

// Carries the services from whoever creates the views (the app, a test) to the MusicPlayer that
// MainView creates: the root view receives it as a property and hands it on. Each player made
// from it gets a fresh set.
class PlayerServicesSource : public QObject {
    Q_OBJECT

public:
    using Factory = std::function<PlayerServices()>;

    explicit PlayerServicesSource(Factory factory, QObject* parent = nullptr);

    PlayerServices make() const;

private:
    Factory m_factory;
};

}  // namespace quenlo
