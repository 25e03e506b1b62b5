#pragma once

#include <any>
#include <functional>
#include <memory>

#include <QString>

namespace quorvel {

class DispatchQueue;

// Carries announcements between parts of the application that do not know each other. An announcement is a
// struct of its own with a `static QString name()`, and travels whole: post() hands the very value to
// the observers of its type. post() calls the matching observers synchronously on the posting thread, in the
// order they registered; an observer that registered with a queue gets the call through that queue instead:
// inline when the queue is the main queue and the post comes from the main thread, otherwise asynchronously on
// the queue (the post does not wait). An observer removed before its call is due is not called, also when the
// removal happens during a post or while a queued delivery waits. Safe to use from any thread; an exception an
// observer throws during a synchronous call goes to the poster and ends that post.
//
// Each announcement type wraps post() and observe() on the default centre in members of its own
// (`PortfolioDidChange::observe(…)`), which is how the application uses them.
class NotificationCenter {
public:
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

    // Hands the announcement to the observers of its type that watch the sender or any sender.
    template <typename Announcement> void post(const Announcement& announcement, const void* sender)
    {
        postPayload(Announcement::name(), sender, std::any(announcement));
    }

    // The same without a copy of the announcement, which may be large: the observers called now see the very
    // value, only those called later through a queue get a copy. It is the poster's again once the post ends,
    // however it ends (an observer's exception included).
    template <typename Announcement> void postLending(Announcement& announcement, const void* sender)
    {
        std::any payload(std::move(announcement));
        struct GiveBack {
            std::any& payload;
            Announcement& announcement;
            ~GiveBack() { announcement = std::move(*std::any_cast<Announcement>(&payload)); }
        } giveBack{payload, announcement};
        lendPayload(Announcement::name(), sender, payload);
    }

    // Calls the handler for each announcement of the type from the sender (null: any sender); with a queue
    // the handler is called through it (see above).
    template <typename Announcement>
    [[nodiscard]] ObserverToken observe(const void* sender, std::function<void(const Announcement&)> handler,
                                        std::shared_ptr<DispatchQueue> queue = nullptr)
    {
        return observeWithSender<Announcement>(
            sender,
            [handler = std::move(handler)](const Announcement& announcement, const void*) { handler(announcement); },
            std::move(queue));
    }

    // The same, also telling the handler who posted.
    template <typename Announcement>
    [[nodiscard]] ObserverToken observeWithSender(const void* sender,
                                                  std::function<void(const Announcement&, const void* sender)> handler,
                                                  std::shared_ptr<DispatchQueue> queue = nullptr)
    {
        return addObserver(
            Announcement::name(), sender,
            [handler = std::move(handler)](const std::any& payload, const void* postedBy) {
                // Two types sharing a name never reach each other's observers.
                if (const auto* announcement = std::any_cast<Announcement>(&payload))
                    handler(*announcement, postedBy);
            },
            std::move(queue));
    }

private:
    using Block = std::function<void(const std::any& payload, const void* sender)>;

    ObserverToken addObserver(const QString& name, const void* sender, Block block,
                              std::shared_ptr<DispatchQueue> queue);
    void postPayload(const QString& name, const void* sender, std::any payload);
    void lendPayload(const QString& name, const void* sender, const std::any& payload);
    // Calls the matching observers with the payload; those called through a queue get `shared`, made from the
    // payload when none is given.
    void deliver(const QString& name, const void* sender, const std::any& payload,
                 std::shared_ptr<const std::any> shared);

    std::shared_ptr<ObserverToken::Registry> m_registry;
};

} // namespace quorvel
