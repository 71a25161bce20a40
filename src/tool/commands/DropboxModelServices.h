#pragma once

#include "dropbox/client/DropboxClient.h"
#include "dropbox/footage/DropboxFootagePorts.h"
#include "dropbox/remote/SoundRead.h"
#include "links/LinkFootage.h"
#include "links/LinkRuntime.h"
#include "links/RuntimeLinkSide.h"
#include "platform/StopSignals.h"
#include "model/AppServices.h"
#include "model/dropbox/ClientDropboxPort.h"
#include "model/dropbox/PlaySpeedTestPort.h"
#include "model/links/RuntimeSharedLinks.h"

#include <memory>

#include <csignal>

#include <pthread.h>

namespace sonark::tool {

// The model's services for the dropbox verbs that run on it: the process's
// one Dropbox client (its test build reaching the virtual Dropbox through its
// test variables), the port answering from it and the footage sources over
// it (Dropbox folders listed and read through it). Blocks the stop signals in
// the calling thread first, as the host does: a thread the client starts
// must leave Ctrl-C to the host's signal reader, not die of it.
inline AppServices dropboxModelServices() {
    const sigset_t stops = stopSignals();
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    AppServices services;
    services.dropboxClient = std::shared_ptr<dropbox::DropboxClient>(&dropbox::DropboxClient::shared(),
                                                                     [](dropbox::DropboxClient*) {});
    services.dropbox = std::make_shared<ClientDropboxPort>(services.dropboxClient);
    // Dropbox folder sources are listed (and read) through the same client,
    // and so are shared links, whose secrets, listings, routes and traffic
    // the client reaches through the installed side.
    dropbox::LinkSide::install(links::linkSideOver(links::LinkRuntime::shared()));
    FootageServices footage;
    footage.audio = dropbox::DropboxAudio::port();
    services.footage = std::make_shared<const FootageServices>(
        links::withLinks(dropbox::withDropbox(std::move(footage), services.dropboxClient), links::LinkRuntime::shared(),
                         services.dropboxClient));
    services.links = std::make_shared<RuntimeSharedLinks>(links::LinkRuntime::shared());
    // `dropbox test` measures playback reads from Dropbox.
    services.dropboxSpeedTest = std::make_shared<PlaySpeedTestPort>(nullptr);
    return services;
}

}  // namespace sonark::tool
