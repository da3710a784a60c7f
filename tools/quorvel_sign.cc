// quorvel-sign: signs a bundle, the bundles nested in it first.
//   quorvel-sign --certificate <pem> --key <pem> [--chain <pem>] <bundle>
//   quorvel-sign --ad-hoc <bundle>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/codesign/bundle_signer.h"
#include "platform/codesign/signing_identity.h"

namespace {

// Exit code 2 marks misuse, apart from 1 for a signing or loading failure.
int usage() {
  std::fputs("usage: quorvel-sign --certificate <pem> --key <pem> [--chain <pem>] <bundle>\n"
             "       quorvel-sign --ad-hoc <bundle>\n",
             stderr);
  return 2;
}

int fail(const quorvel::Status& status) {
  std::fprintf(stderr, "quorvel-sign: %s\n", status.message().c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::filesystem::path> certificate, key, chain, bundle;
  bool adHoc = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // A value option given last has no value, so it falls through to usage.
    const bool hasValue = i + 1 < argc;
    if (arg == "--certificate" && hasValue) {
      certificate = argv[++i];
    } else if (arg == "--key" && hasValue) {
      key = argv[++i];
    } else if (arg == "--chain" && hasValue) {
      chain = argv[++i];
    } else if (arg == "--ad-hoc") {
      adHoc = true;
    } else if (!arg.starts_with("--") && !bundle) {
      bundle = arg;
    } else {
      return usage();
    }
  }
  // Exactly one mode must be chosen: --ad-hoc alone, or a certificate and key with an optional
  // chain. For "--ad-hoc --chain c.pem X.app", adHoc and the identity test are both true, so usage
  // is returned.
  if (!bundle || adHoc == (certificate || key || chain) || (!adHoc && (!certificate || !key))) return usage();

  if (adHoc) {
    // Ad-hoc mode passes no identity to signBundle.
    const quorvel::Status signed_ = quorvel::codesign::signBundle(*bundle, nullptr);
    return signed_.isOk() ? 0 : fail(signed_);
  }
  quorvel::Result<quorvel::codesign::SigningIdentity> identity =
      quorvel::codesign::SigningIdentity::load(*certificate, *key, chain);
  if (!identity.isOk()) return fail(identity.status());
  const quorvel::Status signed_ = quorvel::codesign::signBundle(*bundle, &*identity);
  return signed_.isOk() ? 0 : fail(signed_);
}
