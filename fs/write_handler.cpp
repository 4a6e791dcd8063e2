/*
 * Gives each write request its own body sink, holding a copied root.
 */
#include "fs/handlers.hpp"
#include "fs/write_body.hpp"

std::unique_ptr<BodySink> receiveWrite(const Request&, Context& context) {
    return std::make_unique<WriteBody>(context.root.copy());
}
