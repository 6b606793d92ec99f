// A field descriptor applied to a field of a caller's zone: the bytes are checked as they stand
// (lengths, format, allowed values), then reduced (leading zeros of a number, trailing blanks of
// a code or text), then made the typed value the descriptor names. An empty field passes every
// format check and fails only a minimum length or a list of allowed values without the empty one.
#include <cstring>
#include <memory>
#include <new>

#include "controleur_zone.h"
#include "cp1252.h"
#include "date.h"
#include "liaison_vod.h"
#include "scalaires.h"
#include "statuts_vod.h"
#include "texte.h"

using thelvane::cp1252::operator""_w1252;
using namespace vod;

namespace {

// This limit bears only on what the traces show of a field; no check depends on it.
constexpr uint64_t AFFICHAGE_MAX = 60;

// The space is accepted, so a code padded with blanks passes. Lower-case letters, accented letters
// and punctuation are refused.
bool alphanumerique(uint8_t c) { return c == ' ' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); }
bool chiffre(uint8_t c) { return c >= '0' && c <= '9'; }

const char* affichage(const uint8_t* octets, uint64_t longueur) {
  return ZoneVOD::dumpChamp(octets, longueur, AFFICHAGE_MAX);
}

// Each return of controler goes through here, so the closing trace carries the status whatever
// check decided it.
uint16_t sortieControler(uint16_t cr) {
  tracer(MOD_CONTROLES, NIVEAU_DETAIL, "Champ::controler << OUT cr = 0x%04X", cr);
  return cr;
}

// The comparison is exact, on length and then on bytes, so "F " does not match "F". An empty field
// matches only an empty value, and memcmp is then skipped, so octets is not read. An empty list
// gives false, which is why the caller tests the number of values first.
bool autorisee(const ListeCodes& valeurs, const uint8_t* octets, uint64_t longueur) {
  for (uint16_t i = 0; i < valeurs.lireNombreElements(); ++i) {
    const char* v = valeurs[i].lireValeur();
    if (std::strlen(v) == longueur && (longueur == 0 || std::memcmp(v, octets, longueur) == 0)) return true;
  }
  return false;
}

}  // namespace

// The checks run from length to format to allowed values, and the first failure decides the
// status. They see the bytes before reduire, so a numeric "007" counts as three characters and
// does not match an allowed "7".
uint16_t Champ::controler(const uint8_t* octets, uint64_t longueur) const {
  tracer(MOD_CONTROLES, NIVEAU_DETAIL, "Champ::controler >> IN");
  // A minimum of 0 means no minimum. Any other value also makes the field mandatory, since an
  // empty one has length 0.
  if (minimum_ != 0 && minimum_ > longueur) {
    tracer(MOD_CONTROLES, NIVEAU_ERREUR, "ERREUR: taille des donnees (%u) inferieure au minimum (%u).",
           static_cast<unsigned>(longueur), unsigned{minimum_});
    return sortieControler(VOD_ERR_CHAMP);
  }
  // A maximum of 0 means no limit. Zeros and blanks that reduire would remove still count: "007"
  // fails a maximum of 2.
  if (maximum_ != 0 && maximum_ < longueur) {
    tracer(MOD_CONTROLES, NIVEAU_ERREUR,
           "Champ::controler: ERREUR: taille des donnees (%u) superieure au maximum (%u).",
           static_cast<unsigned>(longueur), unsigned{maximum_});
    return sortieControler(VOD_ERR_CHAMP);
  }
  switch (format_) {
    case ALPHANUMERIQUE:
      for (uint64_t i = 0; i < longueur; ++i)
        if (!alphanumerique(octets[i])) {
          tracer(MOD_CONTROLES, NIVEAU_ERREUR, "ERREUR: caractere (%c) interdit dans le format alphanumerique.",
                 octets[i]);
          return sortieControler(VOD_ERR_CHAMP);
        }
      break;
    case NUMERIQUE:
      for (uint64_t i = 0; i < longueur; ++i)
        if (!chiffre(octets[i])) {
          tracer(MOD_CONTROLES, NIVEAU_ERREUR, "ERREUR: caractere (%c) interdit dans le format numerique.",
                 octets[i]);
          return sortieControler(VOD_ERR_CHAMP);
        }
      break;
    case DATE:
      // The length is tested first because an empty date is accepted here, without asking
      // Date::estValide.
      if (longueur != 0 && !Date::estValide(octets, static_cast<unsigned long>(longueur))) {
        tracer(MOD_CONTROLES, NIVEAU_ERREUR, "ERREUR: date (%s) invalide.", affichage(octets, longueur));
        return sortieControler(VOD_ERR_CHAMP);
      }
      break;
    case TEXTE_LIBRE:
    case BRUT:
      break;
    // An unknown format is a fault of the descriptor and not of the caller's data, hence a status
    // other than VOD_ERR_CHAMP.
    default:
      tracer(MOD_CONTROLES, NIVEAU_ERREUR, "ERREUR: format inconnu (%d).", static_cast<int>(format_));
      return sortieControler(VOD_ERR_NON_PREVU);
  }
  // A descriptor without listed values accepts whatever passed the format check.
  if (valeurs_.lireNombreElements() > 0 && !autorisee(valeurs_, octets, longueur)) {
    tracer1252(MOD_CONTROLES, NIVEAU_ERREUR, "ERREUR: le champ [%s] ne fait pas partie des valeurs autorisées."_w1252.c_str(),
               affichage(octets, longueur));
    return sortieControler(VOD_ERR_CHAMP);
  }
  return sortieControler(0);
}

// Only the pointer and the length move; the caller's bytes are not changed, and the result still
// points into the same buffer. The bytes are not checked again, so transformer calls this only
// after controler has accepted them.
uint16_t Champ::reduire(const uint8_t*& octets, uint64_t& longueur) const {
  tracer(MOD_CONTROLES, NIVEAU_DETAIL, "Champ::reduire >> IN : longueur = %u", static_cast<unsigned>(longueur));
  switch (format_) {
    case NUMERIQUE:
      // The last digit is kept even when it is zero: "0075" becomes "75" and "000" becomes "0". An
      // empty number stays empty.
      while (longueur > 1 && octets[0] == '0') {
        ++octets;
        --longueur;
      }
      break;
    // Only blanks at the end go: " AB  " becomes " AB", and a field of blanks alone becomes empty.
    case ALPHANUMERIQUE:
    case TEXTE_LIBRE:
      while (longueur > 0 && octets[longueur - 1] == ' ') --longueur;
      break;
    default:
      break;
  }
  tracer(MOD_CONTROLES, NIVEAU_DETAIL, "Champ::reduire << OUT : longueur = %u", static_cast<unsigned>(longueur));
  return 0;
}

// octets and longueur are copies, so the reduction does not reach the caller's variables. Any
// earlier value is dropped first, so a refused field cannot leave the previous one behind.
uint16_t Champ::transformer(const uint8_t* octets, uint64_t longueur, std::unique_ptr<TypeSimple>& valeur) const {
  tracer(MOD_CONTROLES, NIVEAU_DETAIL, "Champ::transformer >> IN");
  valeur.reset();
  uint16_t cr = controler(octets, longueur);
  if (cr == 0) cr = reduire(octets, longueur);
  // The length is taken after the reduction, so the typed values are built from the shortened
  // field.
  const unsigned long l = static_cast<unsigned long>(longueur);
  if (cr == 0) {
    switch (type_) {
      case CODE:
        // An empty code skips the validity test and still yields a Code object built from length
        // 0.
        if (l != 0 && !Code::estValide(octets, l)) {
          tracer(MOD_CONTROLES, NIVEAU_ERREUR, "ERREUR: le champ [%s] n'est pas un code valide.",
                 affichage(octets, longueur));
          cr = VOD_ERR_CHAMP;
        } else {
          valeur.reset(new Code(octets, l));
        }
        break;
      case TEXTE: valeur.reset(new Texte(octets, l)); break;
      case BOOLEEN:
        // Unlike the other types, an empty field is refused here, since exactly one byte, O or N,
        // is needed. "O " passes when the format removes trailing blanks.
        if (l != 1 || (octets[0] != 'O' && octets[0] != 'N')) {
          tracer1252(MOD_CONTROLES, NIVEAU_ERREUR, "ERREUR: le champ [%s] n'est pas un booléen valide."_w1252.c_str(),
                     affichage(octets, longueur));
          cr = VOD_ERR_CHAMP;
        } else {
          valeur.reset(new Booleen(static_cast<char>(octets[0])));
        }
        break;
      case TYPE_DATE: valeur.reset(new Date(octets, l)); break;
      case NOMBRE: valeur.reset(new Nombre(octets, l)); break;
      case MONTANT: valeur.reset(new Montant(octets, l)); break;
      // COEFFICIENT and TAUX build the same class; only the last argument, 3 or 2, tells them
      // apart.
      case COEFFICIENT: valeur.reset(new Coefficient(octets, l, 3)); break;
      case TAUX: valeur.reset(new Coefficient(octets, l, 2)); break;
      default:
        tracer(MOD_CONTROLES, NIVEAU_ERREUR, "ERREUR: Type simple (%d) inconnu", static_cast<int>(type_));
        cr = VOD_ERR_NON_PREVU;
        break;
    }
  }
  // With a status of 0, valeur cannot be null here, because each case above sets either the object
  // or an error. When ok() fails the object stays in valeur, so callers must go by the status and
  // not by the pointer.
  if (cr == 0 && !valeur->ok()) {
    tracer(MOD_CONTROLES, NIVEAU_ERREUR, "ERREUR: Construction type simple (%d) impossible", static_cast<int>(type_));
    cr = VOD_ERR_VALEUR_INUTILISABLE;
  }
  tracer(MOD_CONTROLES, NIVEAU_DETAIL, "Champ::transformer << OUT : cr = 0x%04X", cr);
  return cr;
}
