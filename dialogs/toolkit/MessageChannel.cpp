/*
 * Hands messages from sending threads to one target through a locked queue and a GUI signal. Send
 * fills the queue, and onSignal empties it when the toolkit reacts to the signal.
 */
#include "dialogs/toolkit/MessageChannel.h"

using namespace FX;

namespace Dialogs {

FXDEFMAP(MessageChannel)
MessageChannelMap[] = {
        FXMAPFUNC(SEL_IO_READ, MessageChannel::ID_SIGNAL, MessageChannel::onSignal),
};

FXIMPLEMENT(MessageChannel, FXObject, MessageChannelMap, ARRAYNUMBER(MessageChannelMap))

MessageChannel::MessageChannel(FXApp* app, FXObject* target)
    : target_(target), signal_(std::make_unique<FXGUISignal>(app, this, ID_SIGNAL))
{
}

MessageChannel::~MessageChannel() = default;

void MessageChannel::Send(FXSelector message, const void* data, std::size_t size)
{
    Message queued{message, {}};
    if (data != nullptr && size > 0) {
        const auto* bytes = static_cast<const char*>(data);
        queued.data.assign(bytes, bytes + size);
    }
    {
        std::lock_guard<std::mutex> lock(lock_);
        queue_.push_back(std::move(queued));
    }
    // Raised after the push, so the handler it wakes finds the message queued.
    signal_->signal();
}

long MessageChannel::onSignal(FXObject*, FXSelector, void*)
{
    for (;;) {
        Message message;
        {
            std::lock_guard<std::mutex> lock(lock_);
            // Draining until empty means several sends may share one wake-up; a later signal that
            // finds nothing just returns.
            if (queue_.empty())
                return 1;
            // Moved into a local, so the data pointer the target receives is valid only during its
            // handle call.
            message = std::move(queue_.front());
            queue_.pop_front();
        }
        // Text messages arrive terminated: the sender includes the zero.
        target_->handle(this, message.selector, message.data.empty() ? nullptr : message.data.data());
    }
}

}  // namespace Dialogs
