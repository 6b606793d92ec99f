// The patient record decoder of the logical unload (decodage_patient.h).
#include "decodage_patient.h"

#include <string>

#include "cadre_kob.h"
#include "codec_zone.h"
#include "message_lecteur.h"
#include "recherches_lecteur.h"

namespace kob {

namespace {

constexpr int MODULE = MODULE_OPERATIONS;
constexpr uint8_t GROUPE_ENTETE = 1, GROUPE_CONTEXTE_V1TER = 2;
constexpr uint8_t TYPE_NUMERIQUE = 1, TYPE_TEXTE = 3, TYPE_DATE = 5, TYPE_PERIODES = 7, TYPE_PERIODES_BIS = 0x0F,
                  TYPE_IGNORE = 0x11, TYPE_PRESENCE_GROUPE = 0x13, TYPE_COUVERTURE = 0x18,
                  TYPE_PRESENCE_STRUCTURE = 0x1E;
// RETRAIT_DATE is the part of a date field's configured length that the answer does not carry: a
// configured length of 12 takes 8 bytes, "20261215", and the value is then filled up to
// TAILLE_DATE as "202612150000".
constexpr uint16_t TAILLE_DATE = 12, RETRAIT_DATE = 4, TAILLE_CODE_COUVERTURE = 4;
constexpr char ABSENT = 'N';

// One record being read: the answer and the read position.
struct Lecture {
  const uint8_t* msg;
  uint64_t taille;
  uint64_t p;
  bool reste() const { return p < taille; }
  // The `n` bytes at the position, when they end inside the answer.
  bool prendre(uint64_t n, std::string* valeur) {
    // The position is compared first so that the unsigned subtraction cannot wrap, and p + n is
    // never formed, so it cannot overflow. A refusal leaves the position where it was.
    if (p > taille || n > taille - p) {
      tracer(MODULE, NIVEAU_ERREUR, "Enregistrement patient trop court (%lu octets) pour %lu octets en %lu",
             static_cast<unsigned long>(taille), static_cast<unsigned long>(n), static_cast<unsigned long>(p));
      return false;
    }
    if (valeur != nullptr) valeur->assign(reinterpret_cast<const char*>(msg + p), n);
    p += n;
    return true;
  }
};

// Numeric text keeps at least one digit: "0042" becomes "42" and "0000" becomes "0". Text or a
// date made only of blanks becomes empty, and other types pass unchanged.
void reduire(std::string& v, uint8_t type) {
  if (type == TYPE_NUMERIQUE) {
    const std::size_t zeros = v.find_first_not_of('0');
    v.erase(0, zeros == std::string::npos ? (v.empty() ? 0 : v.size() - 1) : zeros);
  } else if (type == TYPE_TEXTE || type == TYPE_DATE) {
    const std::size_t fin = v.find_last_not_of(' ');
    v.erase(fin == std::string::npos ? 0 : fin + 1);
  }
}

// Opens a group at the end of the data; the zone writer gets the addresses of the three positions
// in the state, which later field writes use.
Statut ecrire_groupe(DecodagePatients& e, uint16_t id) {
  return usMANAddGroupeDataOut(id, &e.fin, &e.groupe, &e.champ, e.zone);
}

Statut ecrire_champ(DecodagePatients& e, const std::string& v, uint8_t type) {
  return usMANAddSegmentDansDataOut(reinterpret_cast<const uint8_t*>(v.data()), v.size(), 0, type, 0, &e.champ,
                                    e.zone, e.groupe, &e.fin);
}

// Only the first character counts, so the result lies between 0 and 9. An empty value or a
// non-digit gives 0, which makes the sub-fields that depend on it run no times.
void prendre_periodes(DecodagePatients& e, const std::string& v) {
  e.periodes = !v.empty() && v[0] >= '0' && v[0] <= '9' ? static_cast<uint8_t>(v[0] - '0') : 0;
}

// One value of the type at the position: written, or only consumed when `ecrire` is false.
Statut lire_valeur(DecodagePatients& e, Lecture& l, uint16_t lg, uint8_t type, bool sous_champ, bool ecrire) {
  std::string v;
  if (type == TYPE_DATE) {
    // The length is tested before the subtraction, which would otherwise go negative and turn into
    // a huge unsigned count.
    if (lg < RETRAIT_DATE || !l.prendre(lg - RETRAIT_DATE, &v)) return KOB_ERR_REPONSE_LECTEUR;
    if (!ecrire) return KOB_OK;
    reduire(v, TYPE_DATE);
    // A blank top-level date becomes twelve zeros while a blank sub-field stays empty; "2026"
    // becomes "202600000000" in both.
    if ((!sous_champ || !v.empty()) && v.size() < TAILLE_DATE) v.append(TAILLE_DATE - v.size(), '0');
    return ecrire_champ(e, v, TYPE_DATE);
  }
  if (!l.prendre(lg, &v)) return KOB_ERR_REPONSE_LECTEUR;
  // The count is taken before the test on `ecrire`, because a field that announces a sub-group is
  // not written and still has to set the number of repetitions.
  if (type == TYPE_PERIODES || type == TYPE_PERIODES_BIS) prendre_periodes(e, v);
  if (!ecrire) return KOB_OK;
  if (type == TYPE_COUVERTURE) {
    // Both buffers start with the code read, one character longer than it for the terminating
    // zero. A lookup that leaves `poste` alone therefore keeps the original code.
    char lecteur[TAILLE_CODE_COUVERTURE + 1] = {}, poste[TAILLE_CODE_COUVERTURE + 1] = {};
    const std::size_t n = std::min<std::size_t>(v.size(), TAILLE_CODE_COUVERTURE);
    v.copy(lecteur, n);
    v.copy(poste, n);
    usGTGetCodCouvPdT(lecteur, poste);
    v.replace(0, n, poste, n);
    // From here the value is handled as text, so trailing blanks are dropped and the zone writer
    // receives the text type.
    type = TYPE_TEXTE;
  }
  reduire(v, type);
  return ecrire_champ(e, v, type);
}

// One repetition of a field's sub-fields, under the current sub-group's header when one is set.
Statut lire_sous_champs(DecodagePatients& e, Lecture& l, uint8_t rang, uint8_t f, uint8_t nb_sous,
                        uint16_t sous_groupe) {
  if (sous_groupe != 0)
    if (const Statut r = ecrire_groupe(e, sous_groupe); r != KOB_OK) return r;
  // `s != 0` stops the loop when nb_sous is 255: the 8-bit counter wraps to 0, which would still
  // satisfy the first test. Running out of bytes between two sub-fields is a normal end.
  for (uint8_t s = 1; s <= nb_sous && s != 0 && l.reste(); ++s) {
    uint16_t lg = 0;
    uint8_t type = 0;
    if (const Statut r = usGTGetSousChampCfg(rang, f, s, &lg, &type); r != KOB_OK) return r;
    if (const Statut r = lire_valeur(e, l, lg, type, true, true); r != KOB_OK) return r;
  }
  return KOB_OK;
}

// `sous_groupe` belongs to the caller, so a sub-group announced in one group still heads the
// sub-fields of later groups in the same record.
Statut lire_groupe(DecodagePatients& e, Lecture& l, uint8_t rang, uint16_t* sous_groupe) {
  uint16_t id = 0;
  uint8_t type_groupe = 0, nb_champs = 0;
  if (const Statut r = usGTGetLectGroupe(rang, &id, &type_groupe, &nb_champs); r != KOB_OK) return r;
  // A context group has no field loop here: the converter receives the address of the read
  // position and must move it past the group itself.
  if (type_groupe == GROUPE_CONTEXTE_V1TER)
    return e.contexte != nullptr ? e.contexte(&e, l.msg, l.taille, &l.p) : KOB_ERR_ZONE;
  if (type_groupe == GROUPE_ENTETE)
    if (const Statut r = ecrire_groupe(e, id); r != KOB_OK) return r;
  bool absent = false;
  for (uint8_t f = 1; f <= nb_champs && f != 0 && l.reste() && !absent; ++f) {
    uint16_t lg = 0, info = 0;
    uint8_t type = 0, nb_sous = 0, occ_max = 0;
    if (const Statut r = usGTGetChampCfg(rang, f, &lg, &type, &nb_sous, &occ_max, &info); r != KOB_OK) return r;
    if (type == TYPE_IGNORE) {
      l.p += lg;
      continue;
    }
    if (nb_sous != 0 && type != TYPE_PRESENCE_STRUCTURE) {
      // With a count of 3 and sub-fields of 2 and 4 bytes, this takes 18 bytes. With a count of 0
      // it takes and writes nothing.
      for (uint8_t n = 0; n < e.periodes; ++n)
        if (const Statut r = lire_sous_champs(e, l, rang, f, nb_sous, *sous_groupe); r != KOB_OK) return r;
      continue;
    }
    if (type == TYPE_PRESENCE_GROUPE) {
      std::string v;
      if (!l.prendre(lg, &v)) return KOB_ERR_REPONSE_LECTEUR;
      // Absence ends the field loop, so the group's remaining fields take no bytes and the next
      // group starts right after the "N".
      if (!v.empty() && v[0] == ABSENT)
        absent = true;
      else if (const Statut r = ecrire_groupe(e, id); r != KOB_OK)
        return r;
      continue;
    }
    if (type == TYPE_PRESENCE_STRUCTURE) {
      std::string v;
      if (!l.prendre(lg, &v)) return KOB_ERR_REPONSE_LECTEUR;
      if (!v.empty() && v[0] == ABSENT) {
        ++f;  // the structure that follows is not there
        // The empty fields go into the current group, without a sub-group header, and hold the
        // places of the missing values.
        for (uint8_t s = 0; s < nb_sous; ++s)
          if (const Statut r = ecrire_champ(e, std::string(), TYPE_NUMERIQUE); r != KOB_OK) return r;
        // Had `f` wrapped from 255 to 0, the loop's own increment would restart the group at field
        // 1.
        if (f == 0) break;
      } else {
        // The sub-fields of the next field then run exactly once, whatever count was read before;
        // the 1 stays in the state until another field changes it.
        e.periodes = 1;
      }
      continue;
    }
    // A field that announces a sub-group is consumed, not written: the sub-group's header opens
    // each repetition of the sub-fields that follow.
    const bool annonce = info != 0;
    if (const Statut r = lire_valeur(e, l, lg, type, false, !annonce); r != KOB_OK) return r;
    if (annonce) *sous_groupe = info;
  }
  return KOB_OK;
}

}  // namespace

// Output already written stays in the zone when a later field fails, so the caller has to look at
// the status before using it.
Statut usLECDecoderPatient(DecodagePatients* pstEtat, const uint8_t* pucReponse, uint64_t ulTaille) {
  if (pstEtat == nullptr || pucReponse == nullptr) return KOB_ERR_ZONE;
  DecodagePatients& e = *pstEtat;
  Lecture l{pucReponse, ulTaille, DEBUT_ENREGISTREMENT_PATIENT};
  // Reset for each record, unlike the period count, which lives in the caller's state.
  uint16_t sous_groupe = 0;
  uint8_t nb_groupes = 0, occ_max = 0, info = 0;
  // Argument 1 asks for the first super-group and 2 for the following ones. Only a failure of this
  // first call is reported; later, any status other than KOB_OK just ends the walk.
  Statut r = usGTGetLectSuperGroupe(1, FONCTION_ENREGISTREMENT_PATIENT, &nb_groupes, &occ_max, &info);
  if (r != KOB_OK) return r;
  do {
    // The group getters address the current super-group until the next one is asked.
    for (uint8_t occ = 0; occ < occ_max && l.reste(); ++occ)
      for (uint8_t g = 1; g <= nb_groupes && g != 0 && l.reste(); ++g)
        if (const Statut s = lire_groupe(e, l, g, &sous_groupe); s != KOB_OK) return s;
  } while (usGTGetLectSuperGroupe(2, FONCTION_ENREGISTREMENT_PATIENT, &nb_groupes, &occ_max, &info) == KOB_OK);
  return KOB_OK;
}

}  // namespace kob
