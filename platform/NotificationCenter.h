#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>

#include <QString>

namespace quorvel {

class DispatchQueue;

// Carries announcements between parts of the application that do not know each other. post() calls the
// matching observers synchronously on the posting thread, in the order they registered; an observer that
// registered with a queue gets the call through that queue instead: inline when the queue is the main queue
// and the post comes from the main thread, otherwise asynchronously on the queue (the post does not wait).
// An observer removed before its call is due is not called, also when the removal happens during a post
// or while a queued delivery waits. Safe to use from any thread; an exception an observer throws during a
// synchronous call goes to the poster and ends that post.
class NotificationCenter {
public:
    using UserInfo = std::map<QString, std::any>;

    struct Notification {
        QString name;
        const void* object = nullptr; // the sender's identity
        UserInfo userInfo;

        // The value under the key when it is present and of type T, else null.
        template <typename T> const T* value(const QString& key) const
        {
            const auto it = userInfo.find(key);
            return it == userInfo.end() ? nullptr : std::any_cast<T>(&it->second);
        }
    };

    using Block = std::function<void(const Notification&)>;

    // Keeps an observer registered while it lives; destroying or resetting it removes the observer.
    // Move-only. A token may outlive its centre.
    class ObserverToken {
    public:
        ObserverToken() = default;
        ~ObserverToken();
        ObserverToken(ObserverToken&& other) noexcept;
        ObserverToken& operator=(ObserverToken&& other) noexcept;
        ObserverToken(const ObserverToken&) = delete;
        ObserverToken& operator=(const ObserverToken&) = delete;

        // Removes the observer now; afterwards the token is empty.
        void reset();
        bool isActive() const { return m_observer != nullptr; }

    private:
        friend class NotificationCenter;
        struct Observer;
        struct Registry;
        ObserverToken(std::weak_ptr<Registry> registry, std::shared_ptr<Observer> observer);

        std::weak_ptr<Registry> m_registry;
        std::shared_ptr<Observer> m_observer;
    };

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // The centre the application's announcements go through.
    static NotificationCenter& defaultCenter();

    // Registers the block for notifications of the name (an empty name: any name) from the object (null:
    // any sender). With a queue the block is called through it (see above).
    [[nodiscard]] ObserverToken addObserver(const QString& name, const void* object, Block block,
                                            std::shared_ptr<DispatchQueue> queue = nullptr);

    void post(const QString& name, const void* object = nullptr, UserInfo userInfo = {});

private:
    std::shared_ptr<ObserverToken::Registry> m_registry;
};

} // namespace quorvel
