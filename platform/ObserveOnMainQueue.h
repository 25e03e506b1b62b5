#pragma once

#include "Dispatch.h"
#include "NotificationCenter.h"

#include <QPointer>

namespace quorvel {

// Calls the receiver's member function on the main queue for each announcement of its type from any sender,
// for as long as the receiver (a QObject) lives: the way a view follows an announcement. Keep the token as
// long as the view wants the calls.
template <typename Announcement, typename Receiver>
[[nodiscard]] NotificationCenter::ObserverToken observeOnMainQueue(Receiver* receiver,
                                                                   void (Receiver::*member)(const Announcement&))
{
    return Announcement::observe(
        nullptr,
        [guard = QPointer<Receiver>(receiver), member](const Announcement& announcement) {
            if (guard)
                (guard.data()->*member)(announcement);
        },
        DispatchQueue::mainQueue());
}

} // namespace quorvel
