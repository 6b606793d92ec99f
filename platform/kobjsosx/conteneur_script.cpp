/*
 * Packs a script's file name and source into one checked block of bytes, and splits such a block
 * back into its parts. Decoding checks the header fields first, then the total length, the pad,
 * the name's bytes, the CRC and the UTF-8, and the first check that fails gives the reason
 * reported. Both directions share the name rule and the CRC function, so they cannot disagree on
 * either. A decoded script copies nothing: it points into the caller's bytes, which must outlive
 * it.
 */
#include "conteneur_script.h"

#include <zlib.h>

#include "octets.h"
#include "texte.h"

namespace thelvane::kobjs {

namespace {

bool nom_acceptable(std::string_view nom) {
  if (nom.empty() || nom.size() > kLongueurNomMax) return false;
  for (unsigned char c : nom)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

std::optional<ScriptConteneur> refuser(RefusConteneur pourquoi, RefusConteneur* refus) {
  if (refus) *refus = pourquoi;
  return std::nullopt;
}

}  // namespace

// The second call carries on from the first one's value, which gives the CRC of both texts joined
// without building the joined string. Where the name ends and the source begins does not change
// the result.
uint32_t crc_conteneur(std::string_view nom_fichier, std::string_view source) {
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(nom_fichier.data()),
              static_cast<uInt>(nom_fichier.size()));
  // zlib takes at most 4 GiB at a time; a source announced on 32 bits always fits.
  crc = crc32(crc, reinterpret_cast<const Bytef*>(source.data()), static_cast<uInt>(source.size()));
  return static_cast<uint32_t>(crc);
}

std::optional<ScriptConteneur> decoder_conteneur(std::span<const uint8_t> octets,
                                                 RefusConteneur* refus) {
  using namespace thelvane::octets;
  // Clears any earlier reason, so after a success the caller reads `aucun`.
  if (refus) *refus = RefusConteneur::aucun;
  // The fixed reads below go up to offset 17, so nothing may be read before this check.
  if (octets.size() < kTailleEnteteConteneur) return refuser(RefusConteneur::tronque, refus);
  const uint8_t* p = octets.data();
  for (int i = 0; i < 4; ++i)
    if (p[i] != static_cast<uint8_t>(kMagieConteneur[i])) return refuser(RefusConteneur::magie, refus);
  if (lire_u16(p + 4) != kVersionConteneur) return refuser(RefusConteneur::version, refus);
  const uint16_t drapeaux = lire_u16(p + 6);
  if (drapeaux & ~kDrapeauSourceUtf8) return refuser(RefusConteneur::drapeaux, refus);
  const uint64_t longueur_source = lire_u32(p + 8);
  const uint32_t crc_annonce = lire_u32(p + 12);
  const uint64_t longueur_nom = lire_u16(p + 16);
  if (longueur_nom == 0 || longueur_nom > kLongueurNomMax) return refuser(RefusConteneur::nom, refus);

  // The lengths were widened to 64 bits, so a source length near 4 GiB cannot wrap the sum. With a
  // 7-byte name and a 10-byte source, `utile` is 35 and `attendu` 36.
  const uint64_t utile = kTailleEnteteConteneur + longueur_nom + longueur_source;
  const uint64_t attendu = utile + (utile & 1);
  if (octets.size() < attendu) return refuser(RefusConteneur::tronque, refus);
  if (octets.size() != attendu) return refuser(RefusConteneur::longueur, refus);
  // `p[utile]` is within bounds only because the size was just found equal to `utile + 1` in the
  // odd case.
  if ((utile & 1) && p[utile] != 0) return refuser(RefusConteneur::remplissage, refus);

  ScriptConteneur script;
  script.nom_fichier = std::string_view(reinterpret_cast<const char*>(p + kTailleEnteteConteneur),
                                        static_cast<std::size_t>(longueur_nom));
  script.source = std::string_view(script.nom_fichier.data() + longueur_nom,
                                   static_cast<std::size_t>(longueur_source));
  script.source_utf8 = (drapeaux & kDrapeauSourceUtf8) != 0;
  if (!nom_acceptable(script.nom_fichier)) return refuser(RefusConteneur::nom, refus);
  // Runs before the UTF-8 check, so a source damaged after encoding is reported as a CRC mismatch,
  // not as bad text.
  if (crc_conteneur(script.nom_fichier, script.source) != crc_annonce)
    return refuser(RefusConteneur::crc, refus);
  if (script.source_utf8 && !utf8_valide(script.source)) return refuser(RefusConteneur::source, refus);
  return script;
}

std::optional<std::string> encoder_conteneur(std::string_view nom_fichier, std::string_view source,
                                             bool source_utf8) {
  using namespace thelvane::octets;
  // The source is not checked against its UTF-8 flag here: a badly flagged one is still written,
  // and decoding refuses it.
  if (!nom_acceptable(nom_fichier) || source.size() > UINT32_MAX) return std::nullopt;
  const std::size_t utile = kTailleEnteteConteneur + nom_fichier.size() + source.size();
  // Filling with zeros also sets the pad byte, which nothing below writes.
  std::string sortie(utile + (utile & 1), '\0');
  auto* p = reinterpret_cast<uint8_t*>(sortie.data());
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(kMagieConteneur[i]);
  ecrire_u16(p + 4, kVersionConteneur);
  ecrire_u16(p + 6, source_utf8 ? kDrapeauSourceUtf8 : 0);
  ecrire_u32(p + 8, static_cast<uint32_t>(source.size()));
  ecrire_u32(p + 12, crc_conteneur(nom_fichier, source));
  ecrire_u16(p + 16, static_cast<uint16_t>(nom_fichier.size()));
  // Each replacement puts in as many bytes as it takes out, so the size and the pad stay as they
  // are.
  sortie.replace(kTailleEnteteConteneur, nom_fichier.size(), nom_fichier);
  sortie.replace(kTailleEnteteConteneur + nom_fichier.size(), source.size(), source);
  return sortie;
}

const char* texte_refus(RefusConteneur refus) {
  switch (refus) {
    case RefusConteneur::aucun: return "compiled script accepted";
    case RefusConteneur::tronque: return "compiled script truncated";
    case RefusConteneur::magie: return "bad compiled script magic number";
    case RefusConteneur::version: return "unsupported compiled script version";
    case RefusConteneur::drapeaux: return "unknown compiled script flags";
    case RefusConteneur::nom: return "bad file name in compiled script";
    case RefusConteneur::longueur: return "compiled script length mismatch";
    case RefusConteneur::remplissage: return "bad pad byte in compiled script";
    case RefusConteneur::crc: return "compiled script CRC mismatch";
    case RefusConteneur::source: return "compiled script source is not valid UTF-8";
  }
  // Reached only for a value outside the enumeration.
  return "bad compiled script";
}

}  // namespace thelvane::kobjs
