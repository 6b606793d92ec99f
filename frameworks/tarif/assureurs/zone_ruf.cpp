// The card's complementary coverage zone (group 111 field 1) and the applicable-rule records:
// the zone's structure test while the request is analysed, its translation into the invoice's
// rule list, and the rules of a contract-type line of T10A.
//
// Every character of the zone carries its code minus 0x20 (on 8 bits). The zone is the mapping
// version, N entries (rules of 6 or 8 characters, contract types of 2), M parameter references
// and K values of 3 characters, each count one character; all of it within 115 characters. A
// zone that breaks its layout, even by one character past the 115, is unreadable: diagnostic
// 0505 and an empty group 111 in the answer, never a read past the text.
#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "cp1252.h"
#include "etat_assureurs.h"

namespace thelvane::tarif::assureurs {

using namespace thelvane::cp1252;

namespace {

// The subtraction wraps on 8 bits: a control character such as 0x1F gives 255, not a negative
// number, so the upper bounds tested by the callers are enough to refuse it as a count.
uint8_t chiffre(char c) { return uint8_t(uint8_t(c) - 0x20); }

// Length of the entry whose two first characters are at `c` (6 or 8 for a rule, 2 for a
// contract type), 0 for an entry code that no entry has.
unsigned longueur_entree(char version, const char* c) {
  // The two digits are joined in base 256 and the limits tried from the lowest up, so a contract
  // type is what lies above the version's last rule. In version 0, "_P" gives 0x3F30, a rule of 6,
  // "_Q" gives 0x3F31, a contract type, and "_`" gives 0x3F40, which is refused.
  const unsigned h = unsigned(chiffre(c[0])) * 256 + chiffre(c[1]);
  if (version == '0' && h <= 0x3F30) return 6;
  if (version == '1' && h <= 0x3C37) return 8;
  if (h <= 0x3F3F) return 2;
  return 0;
}

// Returns the status of the diagnostic's submission, not the fact that the zone is unreadable:
// that fact is only in the flag. A caller that sees ZUV4_OK must still look at the flag.
uint16_t illisible(ListeDiagnostics4* l, uint8_t* bZCCIllisible) {
  *bZCCIllisible = 1;
  return usZUV4_SoumettreDiagnostic(l, "0505", "");
}

}  // namespace

// Checks the layout from left to right and records where the entries, the references and the
// values start, without decoding them. The translation relies on these offsets and counts later.
uint16_t usZUV4_Analyse111(ZoneZCC4* zcc, ListeDiagnostics4* diagnostics, uint8_t* bZCCIllisible,
                           ContexteZone* zin) {
  ZUV4_TRACE(2, "usZUV4_Analyse111");
  *zcc = ZoneZCC4{};
  // One byte more than the zone's size, so that a field of 115 characters still has room for its
  // terminator.
  char texte[TAILLE_ZCC + 1] = {};
  uint64_t l = 0;
  // An absent or empty field leaves the zone as reset above, with no flag and no diagnostic: a
  // card without this coverage is not an error.
  if (!bSTSSIzon_LireChamp(zin, 1, reinterpret_cast<uint8_t*>(texte), TAILLE_ZCC, &l) || l == 0)
    return ZUV4_OK;
  texte[l] = '\0';
  if (std::strspn(texte, " ") == l) return ZUV4_OK;
  // A shorter text is padded with spaces, whose digit is 0. A zone that stops after its entries,
  // such as "0!_Q", therefore reads as having 0 references and 0 values.
  std::memset(zcc->Texte, ' ', TAILLE_ZCC);
  std::memcpy(zcc->Texte, texte, std::size_t(l));
  zcc->Texte[TAILLE_ZCC] = '\0';
  const char* c = zcc->Texte;
  // The length is tested beside the version because the padding would otherwise pass for a count
  // of 0 entries.
  if ((c[0] != '0' && c[0] != '1') || l < 2) return illisible(diagnostics, bZCCIllisible);
  zcc->cVersion = c[0];
  zcc->NbEntrees = chiffre(c[1]);
  // Counts go up to 15, the character '/'; the next one, '0', is already 16 and is refused.
  if (zcc->NbEntrees > 15 || l < 3) return illisible(diagnostics, bZCCIllisible);
  zcc->Entrees = 2;
  std::size_t p = 2;
  for (unsigned i = 0; i < zcc->NbEntrees && p < TAILLE_ZCC; ++i) {
    // An entry's code takes two characters and the entry must end within the zone.
    const unsigned n = p + 1 < TAILLE_ZCC ? longueur_entree(zcc->cVersion, c + p) : 0;
    // An entry may end exactly at the 115th character here, but the test after the loop then
    // refuses the zone, since no place is left for the count of references.
    if (n == 0 || p + n > TAILLE_ZCC) return illisible(diagnostics, bZCCIllisible);
    p += n;
  }
  if (p >= TAILLE_ZCC) return illisible(diagnostics, bZCCIllisible);
  zcc->NbReferences = chiffre(c[p]);
  if (zcc->NbReferences > 15) return illisible(diagnostics, bZCCIllisible);
  zcc->References = uint16_t(p + 1);
  // Steps over the count character and the M references of one character each, to reach the count
  // of values.
  p += 1 + zcc->NbReferences;
  if (p >= TAILLE_ZCC) return illisible(diagnostics, bZCCIllisible);
  zcc->NbValeurs = chiffre(c[p]);
  if (zcc->NbValeurs > 15) return illisible(diagnostics, bZCCIllisible);
  zcc->Valeurs = uint16_t(p + 1);
  // The last value may end on the 115th character but not after it. With 15 rules of 6 and 15
  // references, the values start at offset 109: two end at 115 and pass, three would end at 118.
  if (zcc->NbValeurs != 0 && zcc->Valeurs + 3u * zcc->NbValeurs > TAILLE_ZCC)
    return illisible(diagnostics, bZCCIllisible);
  return ZUV4_OK;
}

// ---- rule records ----

DAF4* pstZUV4_InitDAF() {
  ZUV4_TRACE(2, "usZUV4_InitDAF >> IN");
  auto* d = static_cast<DAF4*>(pvZUV4_malloc(sizeof(DAF4)));
  if (d != nullptr) {
    // One pair per application criterion of either mapping, so that no count read from the
    // package reaches past the array.
    d->NbConditions = std::max(usNbMaxCritApplMapV0, usNbMaxCritApplMapV1);
    // Two bytes per condition, the value and then the indicator, as poser_condition lays them out.
    d->Conditions = static_cast<uint8_t*>(pvZUV4_malloc(2u * d->NbConditions));
    d->DescFormule = pstZUV4_InitDescFormule();
    // A record missing one of its two blocks is given back here, so that the caller gets either a
    // complete record or null.
    if (d->Conditions == nullptr || d->DescFormule == nullptr) {
      usZUV4_LibererDAF(d);
      d = nullptr;
    }
  }
  ZUV4_TRACE(2, "usZUV4_InitDAF << OUT");
  return d;
}

void vZUV4_LibererListeDAF(DAF4* d) {
  while (d != nullptr) {
    // The link is read before the release, since the record that holds it is gone afterwards.
    DAF4* suivant = d->Suivant;
    usZUV4_LibererDAF(d);
    d = suivant;
  }
}

namespace {

// Conditions are numbered from 1, and the value is stored before the indicator, the reverse of the
// argument order: condition 2 has its value in byte 2 and its indicator in byte 3. A number
// outside the array is ignored.
void poser_condition(DAF4* d, unsigned i, unsigned indicateur, unsigned valeur) {
  if (i == 0 || i > d->NbConditions) return;
  d->Conditions[2 * (i - 1)] = uint8_t(valeur);
  d->Conditions[2 * (i - 1) + 1] = uint8_t(indicateur);
}

// Joins the two bytes with the high one first: 0x00 and 0x1E give 0x001E. `lu` is true only for a
// column of exactly two bytes, so the word must not be used without testing it.
uint16_t mot_conditions(TableOuverte* t, uint8_t colonne, bool* lu) {
  uint8_t b[2] = {};
  uint64_t n = 0;
  *lu = bSTSSIpkg_LireLigne(t, colonne, b, sizeof b, &n) && n == 2;
  return uint16_t(b[0] << 8 | b[1]);
}

// Common exit of usZUV4_EcrireDAF, which keeps its closing trace on each return. Status 1, the
// plain refusal of a line, is not traced as an error.
uint16_t fin_ecrire(uint16_t cr) {
  if (cr > 1) ZUV4_TRACE(5, "ERREUR usZUV4_EcrireDAF cr=0x%04X", cr);
  ZUV4_TRACE(2, "usZUV4_EcrireDAF << OUT : cr=0x%04X", cr);
  return cr;
}

}  // namespace

// Fills one record from the line on which the caller has placed T10A, and its formula from the T7A
// line found on the way. Status 1 makes the caller declare the zone unreadable; status 0 can also
// come early, with the remaining fields left as they were, when an optional column has no value.
uint16_t usZUV4_EcrireDAF(DAF4* daf, TableOuverte* t10a, TableOuverte* t7a) {
  ZUV4_TRACE(2, "usZUV4_EcrireDAF >> IN");
  daf->bContratType = 1;
  const bool code = bZUV4_LireTexte(t10a, 2, daf->CodeContratType, 3);
  ZUV4_TRACE(2, "\tCode contrat type associe = %s", daf->CodeContratType);
  if (!code) return fin_ecrire(1);
  int64_t v = 0;
  if (!bZUV4_LireEntier(t10a, 3, &v)) return fin_ecrire(1);
  daf->IdDPC = uint16_t(v);
  ZUV4_TRACE(2, "\tIdentifiant interne DPC = %u", unsigned(daf->IdDPC));
  if (!bZUV4_LireEntier(t10a, 7, &v)) return fin_ecrire(0);
  bool pec = false;
  // The range is tested before the conversion to 16 bits, as 65536 would otherwise become formula
  // 0. The search also places T7A on the line that the reads below use.
  if (v < 0 || v > 0xFFFF || !bZUV4_RechercherFormuleParIdentifiant(t7a, uint16_t(v), &pec))
    return fin_ecrire(1);
  daf->IdFormule = uint16_t(v);
  ZUV4_TRACE(2, "\tIdentifiant interne formule = %u", unsigned(daf->IdFormule));
  const bool numero = bZUV4_LireTexte(t7a, 1, daf->DescFormule->NumFormule, 3);
  ZUV4_TRACE(2, "\tFormule n\xb0%s", daf->DescFormule->NumFormule);
  if (!numero) return fin_ecrire(0);
  if (!bZUV4_LireEntier(t10a, 4, &v) || v < 1 || v > 4) return fin_ecrire(1);
  daf->IndicateurAffichage = char('0' + v);
  ZUV4_TRACE(2, "\tindicateur d'affichage : %c", daf->IndicateurAffichage);
  bool lu_valeurs = false, lu_indicateurs = false;
  const uint16_t valeurs = mot_conditions(t10a, 6, &lu_valeurs);
  const uint16_t indicateurs = mot_conditions(t10a, 5, &lu_indicateurs);
  if (!lu_valeurs || !lu_indicateurs) return fin_ecrire(0);
  // Condition i is bit i-1 of both words. With indicators 0x1E and values 0x02, conditions 2 to 5
  // have their indicator set and only condition 2 has value 1. Conditions after the 16th have no
  // bit in the words and are set to 0.
  for (unsigned i = 1; i <= daf->NbConditions; ++i) {
    const unsigned ind = i <= 16 ? (indicateurs >> (i - 1)) & 1 : 0;
    const unsigned val = i <= 16 ? (valeurs >> (i - 1)) & 1 : 0;
    poser_condition(daf, i, ind, val);
    ZUV4_TRACE(2, "\tcondition d'application %u : indicateur=%u, valeur=%u", i, ind, val);
  }
  // Comes before the loop, so that the values of the contract-type line are written last and
  // prevail over those of the formula's description.
  usZUV4_EcrireDescFormule(daf->DescFormule, t7a);
  for (int k = 1; k <= 8; ++k) {
    int64_t mot = 0;
    // Columns 8 to 15 hold the words of parameters 1 to 8. An absent word, or one not marked as
    // set by the contract, leaves the parameter untouched.
    if (!bZUV4_LireEntier(t10a, uint8_t(k + 7), &mot)) continue;
    const MotParametre p = stZUV4_MotParametre(int32_t(mot));
    if (!p.par_contrat) continue;
    daf->DescFormule->Parametres[k - 1].Valeur = p.decale;
    ZUV4_TRACE(2, "\tparam\xe8tre n\xb0%d valoris\xe9 : %" PRId64, k, p.decale);
  }
  return fin_ecrire(0);
}

// ---- translation ----

namespace {

// State kept through the whole translation. `references_lues` is not reset between entries because
// the references form a single sequence, which the rules consume in their order in the zone.
struct Traduction {
  Facture4* f;
  const ZoneZCC4* z;
  unsigned references_lues = 0;
  uint16_t cr = ZUV4_OK;

  void illisible() { cr = assureurs::illisible(&f->Diagnostics, &f->bZCCIllisible); }

  // A rule entry at `c` into `d`; false when the zone is found unreadable.
  bool regle(const char* c, DAF4* d) {
    const bool v1 = z->cVersion == '1';
    const uint8_t d1 = chiffre(c[0]), d2 = chiffre(c[1]);
    // The identifier joins two digits of 6 bits: "_P" gives 63 x 64 | 48 = 4080.
    d->IdDPC = uint16_t(unsigned(d1) * 64 | d2);
    if (c[2] < '1' || c[2] > '4') {
      ZUV4_TRACE(2, "DPC n\xb0 %u - carte illisible", unsigned(d->IdDPC));
      illisible();
      return false;
    }
    d->IndicateurAffichage = c[2];
    ZUV4_TRACE(2, "DPC n\xb0 %u - indicateur d'affichage : %c", unsigned(d->IdDPC), c[2]);
    // A rule's characters carry 8 conditions in version 0 and 11 in version 1. A package that
    // declares fewer is an internal error and not a fault of the card, so no diagnostic is
    // submitted.
    const uint16_t requis = v1 ? 11 : 8;
    const uint16_t compte = v1 ? usNbMaxCritApplMapV1 : usNbMaxCritApplMapV0;
    if (compte < requis) {
      cr = ZUV4_ERR_INTERNE;
      return false;
    }
    const uint8_t d3 = chiffre(c[3]), d4 = chiffre(c[4]);
    // The top two bits of the digit are the indicator and value of condition 1; the four others
    // are the values of conditions 2 to 5, whose indicator is always 1. '(' has digit 8, binary
    // 001000: condition 1 is 0/0, condition 2 is 1/1, and 3 to 5 are 1/0.
    poser_condition(d, 1, (d3 >> 5) & 1, (d3 >> 4) & 1);
    for (unsigned i = 2; i <= 5; ++i) poser_condition(d, i, 1, (d3 >> (5 - i)) & 1);
    // Three indicator and value pairs, from the high bits down: digit 43, binary 101011, gives
    // 1/0, 1/0 and 1/1.
    const auto trois = [&](uint8_t x, unsigned premier) {
      poser_condition(d, premier, (x >> 5) & 1, (x >> 4) & 1);
      poser_condition(d, premier + 1, (x >> 3) & 1, (x >> 2) & 1);
      poser_condition(d, premier + 2, (x >> 1) & 1, x & 1);
    };
    trois(d4, 6);
    if (v1) trois(chiffre(c[5]), 9);
    for (unsigned i = 1; i <= compte && i <= d->NbConditions; ++i)
      ZUV4_TRACE(2, "Condition d'application %u : indicateur=%u, valeur=%u", i,
                 unsigned(d->Conditions[2 * (i - 1) + 1]), unsigned(d->Conditions[2 * (i - 1)]));
    const unsigned id = v1 ? unsigned(chiffre(c[6])) * 64 | chiffre(c[7]) : chiffre(c[5]);
    // The bound refuses digits beyond 6 bits: in version 0 the character '`' gives 64 and makes
    // the zone unreadable before T7A is searched.
    if (id >= (v1 ? 4096u : 64u)) {
      illisible();
      return false;
    }
    d->IdFormule = uint16_t(id);
    ZUV4_TRACE(2, "Identifiant interne formule = %u", id);
    TableOuverte* t7a = f->Tables[T7A];
    bool pec = false;
    if (!bZUV4_RechercherFormuleParIdentifiant(t7a, uint16_t(id), &pec)) {
      illisible();
      return false;
    }
    bZUV4_LireTexte(t7a, 1, d->DescFormule->NumFormule, 3);
    ZUV4_TRACE(2, pec ? "Num\xe9ro de formule de type prise en charge : %s"
                      : "Num\xe9ro de formule de type calcul : %s",
               d->DescFormule->NumFormule);
    cr = usZUV4_EcrireDescFormule(d->DescFormule, t7a);
    // A formula of the `pec` kind takes no parameter from the card: it leaves before the loop and
    // consumes no reference, so the next rule starts at the same one.
    if (cr != ZUV4_OK || pec) return cr == ZUV4_OK;
    for (int k = 1; k <= NB_PARAMETRES_FORMULE; ++k) {
      ParametreDesc4& s = d->DescFormule->Parametres[k - 1];
      if (s.Numero == 0) continue;
      // The number is cleared until a value has been found, then set again to k. A slot that the
      // formula does not describe is skipped above without consuming a reference.
      s.Numero = 0;
      if (references_lues >= z->NbReferences) {
        ZUV4_TRACE(2, "Plus de donn\xe9" "es en zone RUF!!!");
        illisible();
        return false;
      }
      const uint8_t e = uint8_t(z->Texte[z->References + references_lues++]);
      ZUV4_TRACE(2, "Identifiant parametre=%u(0x%x) - Retranchement de 0x20=>%d", unsigned(e),
                 unsigned(e), int(e) - 0x20);
      // The first range designates a value held on the card, counted from 0: '#' is 3, the fourth
      // value, and needs at least 4 values.
      if (e >= 0x20 && e <= 0x2F) {
        ZUV4_TRACE(2, "Parametre en carte sur 3 octets");
        const unsigned n = e - 0x20u;
        if (n >= z->NbValeurs) {
          ZUV4_TRACE(2, "Numero de valorisation de parametre (%u) > Nb de valorisation de parametres (%u)",
                     n, unsigned(z->NbValeurs));
          illisible();
          return false;
        }
        const char* t = z->Texte + z->Valeurs + 3 * n;
        // Three digits in base 64, each reduced to 6 bits: "!  " gives 4096, "  !" gives 1 and
        // "___" gives 262143, the highest value.
        s.Valeur = int64_t(chiffre(t[0]) % 64) * 4096 + int64_t(chiffre(t[1]) % 64) * 64 +
                   chiffre(t[2]) % 64;
        s.Numero = uint16_t(k);
        ZUV4_TRACE(2, "Param\xe8tre n\xb0%d valoris\xe9 : %" PRId64, k, s.Valeur);
      } else if (e >= 0x40 && e <= 0x5F) {
        ZUV4_TRACE(2, "Recherche de l'identifiant de parametre dans TTAUX");
        TableOuverte* t8 = f->Tables[T8];
        if (!bZUV4_RechercherEntier(t8, 1, e - 0x40, false)) {
          illisible();
          return false;
        }
        int64_t taux = 0;
        if (bZUV4_LireEntier(t8, 2, &taux)) s.Valeur = taux;
        s.Numero = uint16_t(k);
        ZUV4_TRACE(2, "param\xe8tre n\xb0%d valoris\xe9 en table de taux : %" PRId64, k, s.Valeur);
      } else {
        ZUV4_TRACE(2, "Valeur d'identifiant en dehors des plages");
        illisible();
        return false;
      }
    }
    return true;
  }

  // A contract-type entry: every T10A line of its number, the first into `d`; `d` ends on the
  // last record filled.
  bool contrat(const char* c, DAF4** d) {
    const uint8_t d1 = chiffre(c[0]), d2 = chiffre(c[1]);
    // Both versions number their first contract type 0. In version 0, "_Q" gives 81 - 81 = 0 and
    // "__" gives 14. In version 1, "\X" gives (0 x 64 | 56) + 200 = 256, hence 0, and "__" gives
    // 255 + 200 = 455, hence 199.
    const unsigned numero = z->cVersion == '0' ? uint8_t(uint8_t(c[1]) - 81)
                                               : (((d1 % 4u) * 64u | d2) + 200u) % 256u;
    ZUV4_TRACE(2, "Contrat type n\xb0%u", numero);
    TableOuverte* t10a = f->Tables[T10A];
    bool ligne = bZUV4_RechercherEntier(t10a, 1, numero, false);
    if (!ligne) {
      illisible();
      return false;
    }
    for (bool premier = true; ligne; ligne = bZUV4_RechercherEntier(t10a, 1, numero, true)) {
      if (!premier) {
        // The new record is linked to the list before it is filled, so that a refused line still
        // leaves it where the invoice's release will find it.
        DAF4* n = pstZUV4_InitDAF();
        if (n == nullptr) {
          cr = ZUV4_ERR_INTERNE;
          return false;
        }
        (*d)->Suivant = n;
        *d = n;
      }
      premier = false;
      const uint16_t r = usZUV4_EcrireDAF(*d, t10a, f->Tables[T7A]);
      if (r != 0) {
        illisible();
        return false;
      }
    }
    ZUV4_TRACE(2, "Fin contrat type n\xb0%u avec cr=%04X", numero, unsigned(cr));
    return true;
  }
};

}  // namespace

uint16_t usZUV4_TraductionZoneRUF(Facture4* f) {
  ZUV4_TRACE(2, "usZUV4_TraductionZoneRUF >> IN ");
  // Each table is opened only if the previous one was; a failure goes into t.cr, which keeps the
  // loop below from running.
  uint16_t cr = usZUV4_OuvrirTableFacture(f, T7A, 0);
  if (cr == ZUV4_OK) cr = usZUV4_OuvrirTableFacture(f, T8, 0);
  if (cr == ZUV4_OK) cr = usZUV4_OuvrirTableFacture(f, T10A, 0);
  const ZoneZCC4& z = f->ZCC;
  ZUV4_TRACE(2, "Version du mapping de la ZCC : %c", z.cVersion);
  Traduction t{f, &z};
  t.cr = cr;
  std::size_t p = z.Entrees;
  DAF4* courant = f->DAFs;
  for (unsigned i = 0; i < z.NbEntrees && t.cr == ZUV4_OK && courant != nullptr; ++i) {
    // Tested apart from the status, because an unreadable zone whose diagnostic was submitted
    // properly leaves t.cr at ZUV4_OK.
    if (f->bZCCIllisible) break;
    // The first entry goes into the record already at the head of the invoice's list; the next
    // ones are appended after `courant`, which contrat() has moved to its last record.
    if (i > 0) {
      DAF4* n = pstZUV4_InitDAF();
      if (n == nullptr) {
        t.cr = ZUV4_ERR_INTERNE;
        break;
      }
      courant->Suivant = n;
      courant = n;
    }
    // The structure test made sure that every entry lies within the zone.
    const char* c = z.Texte + p;
    const unsigned n = p + 1 < TAILLE_ZCC ? longueur_entree(z.cVersion, c) : 0;
    if (n == 0 || p + n > TAILLE_ZCC) {
      t.illisible();
      break;
    }
    p += n;
    // The two results can be ignored: a failure is also carried by t.cr or by the invoice's flag,
    // and the loop tests both before the next entry.
    if (n == 2) {
      t.contrat(c, &courant);
    } else {
      const bool lisible = t.regle(c, courant);
      (void)lisible;
      ZUV4_TRACE(2, "Fin DPC n\xb0%u avec cr=%04X", unsigned(courant->IdDPC), unsigned(t.cr));
    }
  }
  cr = usZUV4_TranscrireCRSI(t.cr);
  if (cr != ZUV4_OK) ZUV4_TRACE(5, "ERREUR usZUV4_TraductionZoneRUF cr=0x%04X", cr);
  ZUV4_TRACE(2, "usZUV4_TraductionZoneRUF << OUT : cr=0x%04X", cr);
  return cr;
}

}  // namespace thelvane::tarif::assureurs
