/*
 * Rethrows a captured exception to sort it by type and pick its text.
 */
#include "Norvane.App/Mvvm/CommandErrors.h"

#include "Norvane.Core/Errors.h"

namespace Norvane::detail {

std::optional<QString> FailureMessage(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const OperationCanceledError&) {
        // Caught ahead of the wider types, so a cancellation never yields a text.
        return std::nullopt;
    } catch (const NorvaneError& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

} // namespace Norvane::detail
