// MessageChannel: carries messages from any thread to a target object on the
// toolkit's thread (FOX 1.7's FXMessageChannel, built on 1.6's FXGUISignal).
//
// Send copies the data and queues it with the message; the signal wakes the
// event loop, whose handler hands every queued message to the target in
// order, one at a time and without the queue's lock held (a handler may run
// a nested modal loop, which goes on delivering). Messages still queued when
// the channel is destroyed are dropped.
#pragma once

#include <deque>
#include <fx.h>
#include <memory>
#include <mutex>
#include <vector>

namespace Dialogs {

class MessageChannel : public FX::FXObject {
    FXDECLARE(MessageChannel)
public:
    enum { ID_SIGNAL = 1 };

    // Messages go to target; the channel's signal lives on app.
    MessageChannel(FX::FXApp* app, FX::FXObject* target);
    ~MessageChannel() override;

    // Any thread: queues message (type and id) with a copy of size bytes.
    void Send(FX::FXSelector message, const void* data = nullptr, std::size_t size = 0);

    long onSignal(FX::FXObject*, FX::FXSelector, void*);

protected:
    MessageChannel() = default;

private:
    struct Message {
        FX::FXSelector selector;
        std::vector<char> data;
    };

    FX::FXObject* target_ = nullptr;
    std::unique_ptr<FX::FXGUISignal> signal_;
    std::mutex lock_;
    std::deque<Message> queue_;
};

}  // namespace Dialogs
