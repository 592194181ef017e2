// The bounded JSON reader: nlohmann's event parser (which keeps its state on the heap) feeding a
// builder that counts depth and keeps only the part asked for.
#include "shell/bounded_json.hpp"

#include <string>
#include <utility>
#include <vector>

namespace vestral {

namespace {

using Json = nlohmann::json;

class BoundedBuilder final : public nlohmann::json_sax<Json> {
 public:
  explicit BoundedBuilder(const JsonReadOptions& options) : options_(options) {}

  bool null() override { return value(Json(nullptr)); }
  bool boolean(bool flag) override { return value(Json(flag)); }
  bool number_integer(number_integer_t number) override { return value(Json(number)); }
  bool number_unsigned(number_unsigned_t number) override { return value(Json(number)); }
  bool number_float(number_float_t number, const string_t&) override { return value(Json(number)); }
  bool string(string_t& text) override { return value(Json(std::move(text))); }
  bool binary(binary_t&) override { return false; }   // never in JSON text

  bool start_object(std::size_t) override { return open(Json::object()); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& name) override {
    if (depth_ == 1) member_selected_ = options_.part != JsonPart::Whole && name == options_.member;
    if (built_.back()) pending_key_ = std::move(name);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

  bool too_deep() const { return too_deep_; }
  Json take() { return std::move(root_); }

 private:
  // Whether a value that starts at the current depth becomes part of the result.
  bool builds_here() const {
    if (depth_ == 0) return options_.part != JsonPart::OnlyMember;
    switch (options_.part) {
      case JsonPart::Whole: return true;
      case JsonPart::WithoutMember: return !member_selected_;
      case JsonPart::OnlyMember: return member_selected_;
    }
    return true;
  }

  Json* place(Json item) {
    if (open_.empty()) {
      root_ = std::move(item);
      return &root_;
    }
    Json& parent = *open_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(item));
      return &parent.back();
    }
    Json& slot = parent[pending_key_];   // a repeated name keeps the last value
    slot = std::move(item);
    return &slot;
  }

  bool value(Json item) {
    if (builds_here()) place(std::move(item));
    return true;
  }

  bool open(Json container) {
    if (depth_ >= options_.max_depth) {
      too_deep_ = true;
      return false;
    }
    const bool build = builds_here();
    if (build) open_.push_back(place(std::move(container)));
    built_.push_back(build);
    ++depth_;
    return true;
  }

  bool close() {
    --depth_;
    if (built_.back()) open_.pop_back();
    built_.pop_back();
    return true;
  }

  const JsonReadOptions& options_;
  Json root_;
  std::vector<Json*> open_;     // the containers being built, innermost last
  std::vector<bool> built_;     // for every open container: is it being built
  std::size_t depth_ = 0;
  bool member_selected_ = false;
  bool too_deep_ = false;
  std::string pending_key_;
};

}  // namespace

std::expected<nlohmann::json, JsonReadError> read_bounded_json(std::string_view text, const JsonReadOptions& options) {
  BoundedBuilder builder(options);
  if (!Json::sax_parse(text.begin(), text.end(), &builder)) {
    return std::unexpected(builder.too_deep() ? JsonReadError::TooDeep : JsonReadError::Invalid);
  }
  return builder.take();
}

}  // namespace vestral
