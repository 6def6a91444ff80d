#include "shell/error_report.h"

#include <memory>

#include "platform/foundation/strings.h"
#include "shell/module.h"

namespace {

using Text = std::unique_ptr<VWChar[]>;

// Fills the placeholders of text into a new buffer; args is consumed.
VResult Replace(const VWChar* text, const char* format, va_list args, Text& out) {
  va_list measure;
  va_copy(measure, args);
  uint32_t length = 0;
  VResult r = Quarry::StringUtils::VVarArgsReplace(text, nullptr, &length, format, measure);
  va_end(measure);
  if (r != kVOk) return r;
  out.reset(new VWChar[length + 1]);
  return Quarry::StringUtils::VVarArgsReplace(text, out.get(), &length, format, args);
}

VResult SendToErrorService(IVServicesManager* services, VResult code, const VWChar* message) {
  ServiceLease service(services, kServiceErrorManager, 0);
  if (!service) return kVErrNoErrorManager;
  service.As<ErrorManagerService>()->ReportError(code, kErrorSeverityError, kErrorSourceName,
                                                 message);
  return code;
}

}  // namespace

VResult ReportLexonErrorV(IVServicesManager* services, LexonService* lexon, VResult code,
                          const char* key, const char* format, va_list args) {
  if (!services || !lexon || !key) return kVErrBadData;
  // A key the Lexon service cannot resolve leaves nothing to report.
  const VWChar* localised = nullptr;
  if (lexon->GetString(&localised, key) != kVOk || !localised) return kVErrBadData;
  Text text(Quarry::StringUtils::VWDuplicate(localised));
  Text message;
  if (format) {
    const VResult r = Replace(text.get(), format, args, message);
    if (r != kVOk) return r;
  }
  return SendToErrorService(services, code, message ? message.get() : text.get());
}

VResult ReportLexonError(IVServicesManager* services, LexonService* lexon, VResult code,
                         const char* key, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const VResult r = ReportLexonErrorV(services, lexon, code, key, format, args);
  va_end(args);
  return r;
}

VResult LogError(ErrorLogger* logger, IVServicesManager* services, LexonService* lexon,
                 VResult code, const char* key, const char* format, ...) {
  if (!services || !lexon || !key) return kVErrBadData;
  uint32_t length = 0;
  VResult r = lexon->GetText(key, nullptr, &length);
  if (r != kVOk) return r;
  Text text(new VWChar[length + 1]);
  r = lexon->GetText(key, text.get(), &length);
  if (r != kVOk) return r;
  text[length] = 0;
  Text message;
  if (format) {
    va_list args;
    va_start(args, format);
    r = Replace(text.get(), format, args, message);
    va_end(args);
    if (r != kVOk) return r;
  }
  const VWChar* line = message ? message.get() : text.get();
  if (logger) {
    const VWChar* prefix = nullptr;
    lexon->GetString(&prefix, kLexonLogErrorPrefix);
    logger->Log(line, kLogLevelError, prefix ? prefix : u"");
  }
  return SendToErrorService(services, code, line);
}
