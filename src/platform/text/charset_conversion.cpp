// iconv converters to UTF-8, kept open per thread.
#include "platform/text/charset_conversion.h"

#include <errno.h>
#include <iconv.h>

#include <memory>
#include <utility>
#include <vector>

namespace rurizuvod {
namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

struct Converter {
  std::string charset;
  iconv_t handle = kNoConverter;
};

// The open converters of one thread, closed when the thread ends; the
// oldest goes when a new charset needs room.
class ConverterCache {
 public:
  ConverterCache() = default;
  ~ConverterCache() {
    for (Converter& converter : converters_) Close(converter);
  }
  ConverterCache(const ConverterCache&) = delete;
  ConverterCache& operator=(const ConverterCache&) = delete;

  // The converter from `charset`, or kNoConverter when there is none.
  iconv_t For(std::string_view charset) {
    for (Converter& converter : converters_) {
      if (converter.charset == charset) return converter.handle;
    }
    Converter fresh;
    fresh.charset.assign(charset);
    fresh.handle = iconv_open("UTF-8", fresh.charset.c_str());
    if (converters_.size() >= kCachedConverters) {
      Close(converters_.front());
      converters_.erase(converters_.begin());
    }
    converters_.push_back(std::move(fresh));
    return converters_.back().handle;
  }

 private:
  static void Close(Converter& converter) {
    if (converter.handle != kNoConverter) iconv_close(converter.handle);
    converter.handle = kNoConverter;
  }
  std::vector<Converter> converters_;
};

}  // namespace

bool ConvertToUtf8(std::string_view charset, std::string_view text, std::string& out) {
  thread_local ConverterCache cache;
  iconv_t converter = cache.For(charset);
  if (converter == kNoConverter) return false;
  iconv(converter, nullptr, nullptr, nullptr, nullptr);  // back to the initial shift state
  char* in = const_cast<char*>(text.data());
  std::size_t inLeft = text.size();
  char buffer[4096];
  while (inLeft > 0) {
    char* to = buffer;
    std::size_t toLeft = sizeof buffer;
    const std::size_t done = iconv(converter, &in, &inLeft, &to, &toLeft);
    out.append(buffer, static_cast<std::size_t>(to - buffer));
    if (done != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // An invalid or cut sequence: skip one byte and go on.
    ++in;
    --inLeft;
  }
  // Flush the shift state (ISO-2022-JP ends in ASCII).
  char* to = buffer;
  std::size_t toLeft = sizeof buffer;
  iconv(converter, nullptr, nullptr, &to, &toLeft);
  out.append(buffer, static_cast<std::size_t>(to - buffer));
  return true;
}

}  // namespace rurizuvod
