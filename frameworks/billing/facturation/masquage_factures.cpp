// Invoice masking (masquage_factures.h).
#include "masquage_factures.h"

#include <limits>
#include <span>

#include "cadre_kob.h"
#include "portabilite.h"
#include "services_attendus.h"
#include "tables_reference.h"

namespace kob {
namespace {

constexpr int MODULE = MODULE_SECURISATION;

// A run of consecutive entries in a reference table, checked against the table's size before a
// span is built on it.
struct Plage {
  uint32_t premier;
  uint32_t nombre;
  // The end may equal the size: entries 2 to 4 (premier 2, nombre 3) fit a table of 5. An empty
  // run must still start within the table or at its end.
  bool dans(uint32_t taille) const { return premier + nombre <= taille; }
};

// Does no bounds check; it may be used only on a mask type whose ranges type_valide has accepted.
// The same holds for champs.
std::span<const MasqueTypeB2> types_b2(const TypeMasque& t) {
  return {g_stMasqueTypeB2 + t.usIndPremierTypeB2, t.usNbTypesB2};
}

std::span<const MasqueTypeChpB2> champs(const MasqueTypeB2& e) {
  return {g_stMasqueTypeChpB2 + e.usIndPremierChampMasque, e.usNbChampsMasques};
}

// The tables hold signed bytes and the records unsigned ones. Without the casts a table value of
// -1 would never equal the byte 0xFF, since the comparison would be -1 against 255.
bool du_type(const uint8_t* enregistrement, int8_t type, int8_t complement) {
  return enregistrement[0] == static_cast<uint8_t>(type) &&
         enregistrement[POSITION_COMPLEMENT_B2] == static_cast<uint8_t>(complement);
}

bool porte_la_marque(const uint8_t* enregistrement, const TypeMasque& t) {
  return du_type(enregistrement, t.cTypeB2Marque, t.cComplementMarque);
}

// A place that masking may change: inside the record, off the two bytes naming its kind (which
// unmasking reads again to find the same records).
bool modifiable(uint32_t position, uint32_t longueur) {
  // A field may end exactly on the last byte of the record.
  if (position + longueur > TAILLE_ENREGISTREMENT_B2) return false;
  const auto couvre = [&](uint32_t octet) {
    // A field of length 0 covers no byte, so it is accepted even at the position of a kind byte.
    return longueur != 0 && position <= octet && octet < position + longueur;
  };
  return !couvre(0) && !couvre(POSITION_COMPLEMENT_B2);
}

// The mask type of the index, when everything it names can be masked.
const TypeMasque* type_valide(int32_t indice) {
  if (g_stTypeMasque == nullptr || indice < 0 || indice >= g_usNbPosteTabstTypeMasque)
    return nullptr;
  const TypeMasque& t = g_stTypeMasque[indice];
  // A missing table counts as size 0. This range must be accepted before the loop below walks it,
  // and each entry's field range before its fields are read; the masking loops then rely on these
  // checks and make none of their own.
  if (!Plage{t.usIndPremierTypeB2, t.usNbTypesB2}.dans(
          g_stMasqueTypeB2 != nullptr ? g_usNbPosteTabstMasqueTypeB2 : 0) ||
      !modifiable(t.usPositionMarque, 1))
    return nullptr;
  for (const MasqueTypeB2& e : types_b2(t)) {
    if (!Plage{e.usIndPremierChampMasque, e.usNbChampsMasques}.dans(
            g_stMasqueTypeChpB2 != nullptr ? g_usNbPosteTabstMasqueTypeChpB2 : 0))
      return nullptr;
    for (const MasqueTypeChpB2& c : champs(e))
      if (!modifiable(c.usPositionChamp, c.usLongueurChamp)) return nullptr;
  }
  return &t;
}

// With option 1 the old mark is overwritten without being saved; any other option saves it.
// masquer_enregistrement makes the same choice, and the two must agree or the area would be sized
// wrongly.
bool marque_sauvee(uint16_t option) { return option != OPTION_MARQUE_1; }

// Bytes that one record puts into the save area.
uint64_t taille_enregistrement(const uint8_t* e, const TypeMasque& t, uint16_t option) {
  // Adds the lengths of the fields of each matching entry, so a byte covered by two fields counts
  // twice, just as it is saved twice. Fields of 5 and 3 bytes plus a saved mark give 9. The result
  // depends only on the option and the record's kind bytes, which masking leaves alone, so it is
  // the same before and after masking.
  uint64_t n = 0;
  for (const MasqueTypeB2& m : types_b2(t))
    if (du_type(e, m.cTypeB2, m.cComplement))
      for (const MasqueTypeChpB2& c : champs(m)) n += c.usLongueurChamp;
  if (marque_sauvee(option) && porte_la_marque(e, t)) ++n;
  return n;
}

uint64_t taille_masque(const uint8_t* facture, uint64_t longueur, const TypeMasque& t,
                       uint16_t option) {
  tracer(MODULE, NIVEAU_INFO, "usgetTailleMasque >> IN");
  uint64_t n = 0;
  // Only whole records count; bytes after the last whole one are ignored here and in the masking
  // and unmasking loops.
  for (uint64_t o = 0; o + TAILLE_ENREGISTREMENT_B2 <= longueur; o += TAILLE_ENREGISTREMENT_B2)
    n += taille_enregistrement(facture + o, t, option);
  tracer(MODULE, NIVEAU_INFO, "usgetTailleMasque << OUT");
  return n;
}

// Masks one record, appending what it replaces at *curseur.
void masquer_enregistrement(uint8_t* e, const TypeMasque& t, uint16_t option, uint8_t* zone,
                            uint64_t* curseur) {
  // Appends in table order, fields first and the mark last. demasquer_enregistrement reads the
  // bytes back from the end, so a change of order here must be mirrored there.
  EtatMasquage& etat = etat_masquage();
  tracer(MODULE, NIVEAU_INFO, "usMasqueTypeB2 >> IN");
  for (const MasqueTypeB2& m : types_b2(t)) {
    if (!du_type(e, m.cTypeB2, m.cComplement)) continue;
    tracer(MODULE, NIVEAU_DEBUG, " Masquage = Type %d Comple %d", e[0], e[POSITION_COMPLEMENT_B2]);
    for (const MasqueTypeChpB2& c : champs(m)) {
      // The bytes must be saved before the filler overwrites them. There is no bound check on
      // `zone`: its size comes from taille_masque, which has to count exactly what is written
      // here.
      for (uint16_t i = 0; i < c.usLongueurChamp; ++i)
        zone[(*curseur)++] = e[c.usPositionChamp + i];
      Remplir(e + c.usPositionChamp, c.cRemplissage, c.usLongueurChamp);
    }
  }
  if (porte_la_marque(e, t)) {
    uint8_t& marque = e[t.usPositionMarque];
    if (option == OPTION_MARQUE_1) {
      marque = t.ucMarqueOption1;
    } else {
      // Holds a single byte, so after several marked records it keeps the mark of the last one;
      // the area keeps one for each.
      etat.ucMasquage2 = marque;
      zone[(*curseur)++] = marque;
      marque = t.ucMarqueOption2;
    }
  }
  tracer(MODULE, NIVEAU_INFO, "usMasqueTypeB2 << OUT");
}

// Restores one record from its bytes of the save area, last masked first.
void demasquer_enregistrement(uint8_t* e, const TypeMasque& t, uint16_t option,
                              const uint8_t* sauve, uint64_t n) {
  tracer(MODULE, NIVEAU_INFO, "usDemasqueTypeB2 >> IN");
  const EtatMasquage& etat = etat_masquage();
  // `fin` walks down from the end of this record's saved bytes. With fields of 5 and 3 bytes and a
  // mark, n is 9: the mark is at 8, the second field at 5 to 7 and the first at 0 to 4.
  uint64_t fin = n;
  // Whether a mark byte is in the area depends on the option used when masking, whereas writing it
  // back depends on the option of this call. The byte is stepped over in either case, or the
  // fields would be read one place off.
  if (marque_sauvee(etat.usOptionMasquage) && porte_la_marque(e, t)) {
    --fin;
    if (option == OPTION_MARQUE_2) e[t.usPositionMarque] = sauve[fin];
  }
  const auto types = types_b2(t);
  // Reverse order matters when fields overlap. If one covers bytes 10 to 14 and the next 12 to 16,
  // the second saved filler for 12 to 14; restoring the first field last puts the original bytes
  // back.
  for (auto m = types.rbegin(); m != types.rend(); ++m) {
    if (!du_type(e, m->cTypeB2, m->cComplement)) continue;
    const auto liste = champs(*m);
    for (auto c = liste.rbegin(); c != liste.rend(); ++c) {
      fin -= c->usLongueurChamp;
      for (uint16_t i = 0; i < c->usLongueurChamp; ++i) e[c->usPositionChamp + i] = sauve[fin + i];
    }
  }
  tracer(MODULE, NIVEAU_INFO, "usDemasqueTypeB2 << OUT");
}

// Leaves the mask index as it is, so unmasking after a release finds an index without an area and
// returns KOB_ERR_ZONE.
void liberer_zone() {
  EtatMasquage& etat = etat_masquage();
  liberer(etat.pucMasquage);
  etat.pucMasquage = nullptr;
  etat.usTailleMasquage = 0;
}

Statut masquer(char operation, uint8_t selecteur, uint8_t* facture, uint64_t longueur,
               uint16_t option, uint8_t* masque) {
  EtatMasquage& etat = etat_masquage();
  etat.ucMasquage2 = 0;
  // Reset before anything can fail: until an area has been set up, an unmasking call finds -1 and
  // has nothing to do.
  etat.sDernierIndiceMasque = -1;
  *masque = 0;
  uint8_t masquable = 0;
  uint16_t indice = 0xFFFF;
  // The service decides both whether this invoice is to be masked and with which mask type; its
  // failure status is passed on and no record is touched.
  const Statut decision = services_facture().type_masquage(operation, selecteur, facture,
                                                           longueur, &masquable, &indice);
  if (decision != KOB_OK) {
    tracer(MODULE, NIVEAU_ERREUR, "usResultat = 0x%04hx", decision);
    return decision;
  }
  liberer_zone();
  if (masquable == 0) return KOB_OK;
  const TypeMasque* t = type_valide(indice);
  if (t == nullptr) {
    tracer(MODULE, NIVEAU_ERREUR, "Type de masque %u inutilisable", indice);
    return KOB_ERR_ZONE;
  }
  const uint64_t taille = facture != nullptr ? taille_masque(facture, longueur, *t, option) : 0;
  // The state keeps the size in 16 bits, so 65535 bytes is the most accepted. The refusal comes
  // before any record has been changed.
  if (taille > std::numeric_limits<uint16_t>::max()) {
    tracer(MODULE, NIVEAU_ERREUR, "Masquage de %lu octets refuse",
           static_cast<unsigned long>(taille));
    return KOB_ERR_MEMOIRE;
  }
  auto* zone = static_cast<uint8_t*>(allouer(taille));
  if (zone == nullptr) return KOB_ERR_MEMOIRE;
  etat.pucMasquage = zone;
  etat.usTailleMasquage = static_cast<uint16_t>(taille);
  // Kept for unmasking, which needs it to know whether the area contains mark bytes.
  etat.usOptionMasquage = option;
  etat.sDernierIndiceMasque = static_cast<int16_t>(indice);
  *masque = 1;
  uint64_t curseur = 0;
  // Must visit the same records as taille_masque, since `curseur` is not checked against the size
  // of the area.
  for (uint64_t o = 0; o + TAILLE_ENREGISTREMENT_B2 <= longueur; o += TAILLE_ENREGISTREMENT_B2) {
    KOB_GARDE();
    masquer_enregistrement(facture + o, *t, option, zone, &curseur);
  }
  return KOB_OK;
}

Statut demasquer(uint8_t* facture, uint64_t longueur, uint16_t option, uint8_t* masque) {
  EtatMasquage& etat = etat_masquage();
  *masque = 0;
  // -1 means that the last masking set up no area: success, with *masque left at 0. Past this
  // point *masque is 1, on the error returns too.
  if (etat.sDernierIndiceMasque == -1) return KOB_OK;
  *masque = 1;
  const TypeMasque* t = type_valide(etat.sDernierIndiceMasque);
  if (etat.pucMasquage == nullptr || etat.usTailleMasquage == 0 || t == nullptr)
    return KOB_ERR_ZONE;
  // The records must be those that were masked: each gives back exactly what it saved.
  if (facture == nullptr ||
      taille_masque(facture, longueur, *t, etat.usOptionMasquage) != etat.usTailleMasquage) {
    tracer(MODULE, NIVEAU_ERREUR, "Les enregistrements ne sont pas ceux qui ont ete masques");
    return KOB_ERR_ZONE;
  }
  // Records are taken in the order they were masked, each receiving its own slice of n bytes; only
  // within a slice is the order reversed.
  uint64_t curseur = 0;
  for (uint64_t o = 0; o + TAILLE_ENREGISTREMENT_B2 <= longueur; o += TAILLE_ENREGISTREMENT_B2) {
    KOB_GARDE();
    uint8_t* e = facture + o;
    const uint64_t n = taille_enregistrement(e, *t, etat.usOptionMasquage);
    demasquer_enregistrement(e, *t, option, etat.pucMasquage + curseur, n);
    curseur += n;
  }
  // Reached only once the records are restored; the earlier error returns keep the area and its
  // size.
  liberer_zone();
  return KOB_OK;
}

}  // namespace

// One state shared by the whole process: a new masking that gets past the service's decision
// releases the previous area, so an invoice has to be unmasked before the next one is masked.
EtatMasquage& etat_masquage() {
  static EtatMasquage etat;
  return etat;
}

Statut usMasquageFacturesON(char cOperation, uint8_t ucSelecteur, uint8_t* pucFacture,
                            uint64_t szLongueur, uint16_t usMode, uint16_t usOption,
                            uint8_t* pucMasque) {
  KOB_GARDE();
  // A null invoice is accepted only with length 0, which lets the record loops run without a null
  // test of their own.
  if (pucMasque == nullptr || (pucFacture == nullptr && szLongueur != 0)) return KOB_ERR_ARGUMENT;
  tracer(MODULE, NIVEAU_INFO, "usMasquageFactures >> IN");
  // Any mode other than MODE_MASQUER unmasks. Unmasking ignores the operation and the selector and
  // relies on the index kept by the last masking.
  const Statut r =
      usMode == MODE_MASQUER
          ? masquer(cOperation, ucSelecteur, pucFacture, szLongueur, usOption, pucMasque)
          : demasquer(pucFacture, szLongueur, usOption, pucMasque);
  tracer(MODULE, NIVEAU_INFO, "usMasquageFactures << OUT");
  tracer(MODULE, NIVEAU_INFO, "usResultat = 0x%04x", r);
  return r;
}

Statut usMasquageFactures(char cOperation, uint8_t ucSelecteur, uint8_t* pucFacture,
                          uint64_t szLongueur, uint16_t usMode, uint16_t usOption,
                          uint8_t* pucMasque) {
  return usMasquageFacturesON(cOperation, ucSelecteur, pucFacture, szLongueur, usMode, usOption,
                              pucMasque);
}

// Asks the same service as masking but leaves the masking state alone. The outputs are preset to
// not maskable and 0xFFFF before the service is called.
Statut usEstMasquable(char cOperation, uint8_t ucSelecteur, uint8_t* pucFacture,
                      uint64_t szLongueur, uint8_t* pucMasquable, uint16_t* pusIndice) {
  KOB_GARDE();
  if (pucMasquable == nullptr || pusIndice == nullptr) return KOB_ERR_ARGUMENT;
  *pusIndice = 0xFFFF;
  *pucMasquable = 0;
  return services_facture().type_masquage(cOperation, ucSelecteur, pucFacture, szLongueur,
                                          pucMasquable, pusIndice);
}

// The verdict goes into *pbVerifie and the status stays KOB_OK even when a condition fails. A
// condition is tested on each record of its kind, and one that meets no such record does not count
// against the invoice.
Statut usCtrlDonneeGroupe(const uint8_t* pucFacture, uint64_t szLongueur,
                          uint16_t usPremiereCondition, uint16_t usNbConditions,
                          bool* pbVerifie) {
  KOB_GARDE();
  if (pbVerifie == nullptr) return KOB_OK;
  *pbVerifie = true;
  if (pucFacture == nullptr || szLongueur == 0 || usNbConditions == 0) return KOB_OK;
  const uint32_t n = g_stMasqueCondB2 != nullptr ? g_usNbPosteTabstMasqueCondB2 : 0;
  for (uint64_t o = 0; o + TAILLE_ENREGISTREMENT_B2 <= szLongueur && *pbVerifie;
       o += TAILLE_ENREGISTREMENT_B2) {
    const uint8_t* e = pucFacture + o;
    // Added in 32 bits, so a first index near 65535 plus the count does not wrap to a small number
    // and skip the loop.
    const uint32_t fin = uint32_t{usPremiereCondition} + usNbConditions;
    for (uint32_t i = usPremiereCondition; i < fin; ++i) {
      // An index beyond the table makes the verdict false, whatever the kind of the record.
      if (i >= n) {
        *pbVerifie = false;
        break;
      }
      const MasqueCondB2& c = g_stMasqueCondB2[i];
      if (!du_type(e, c.cTypeB2, c.cComplement)) continue;
      // Compared as texts of at most usLongueurValeur characters, a zero byte ending either.
      const char* valeur = c.pcValeur != nullptr ? c.pcValeur : "";
      // A value reaching past the end of the record counts as different and is not read; one of
      // length 0 is equal.
      bool egal = c.usPositionValeur + c.usLongueurValeur <= TAILLE_ENREGISTREMENT_B2 ||
                  c.usLongueurValeur == 0;
      // The difference is tested before the zero byte: with length 5, a record holding "AB" and a
      // zero equals "AB", whereas "ABC" differs at the third byte. Stopping at the zero also keeps
      // the loop from reading beyond the end of `valeur`.
      for (uint16_t k = 0; egal && k < c.usLongueurValeur; ++k) {
        const uint8_t a = e[c.usPositionValeur + k];
        const auto b = static_cast<uint8_t>(valeur[k]);
        if (a != b) egal = false;
        if (a == 0 || b == 0) break;
      }
      if (!egal) *pbVerifie = false;
    }
  }
  return KOB_OK;
}

// Drops the saved bytes without restoring them, so records still masked can no longer be unmasked
// from this state.
Statut usLiberationMasquageFactures() {
  KOB_GARDE();
  liberer_zone();
  return KOB_OK;
}

}  // namespace kob
