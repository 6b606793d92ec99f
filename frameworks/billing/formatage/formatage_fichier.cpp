// The file formatting (formatage_fichier.h).
#include "formatage_fichier.h"

#include <cstring>
#include <string>
#include <vector>

#include "appel_script.h"
#include "cadre_kob.h"
#include "cadre_operation.h"
#include "codec_zone.h"
#include "controles_arguments.h"
#include "dictionnaire.h"
#include "recherches_b2.h"
#include "zone_sortie.h"

namespace kob {

namespace {

// Turns one input zone of batch data into the groups of a file, driven by tables and by three
// scripts. KOB_FormaterFichier checks the pointers, registers a copy of the input and hands it to
// usFICFormaterFichier, which runs the controls, builds the output and lets a last script work on
// it; a failure stops the chain. The file kind found by the first script selects the tables of the
// later steps. The table lookups keep their own place between calls, 1 asking for the first row
// and 2 for the next, so a row's portions must be read before moving to another row.
constexpr int MODULE = MODULE_OPERATIONS;
constexpr const char* NOM_OPERATION = "KOB_FormaterFichier";
constexpr std::size_t LG_TYPE_DESTINATAIRE = 2;

// The text goes through "%s" so that a percent sign in it is not taken as a format.
void trace(const char* texte) { tracer(MODULE, NIVEAU_DEBUG, "%s", texte); }

// The bytes of a field of the input zone.
Statut lire_octets(ZData zone, PositionZData p, uint64_t n, std::string* valeur) {
  // The string is sized first because the extraction writes straight into its buffer. A length of
  // 0 gives an empty value and KOB_OK without touching the zone.
  valeur->assign(n, '\0');
  if (n == 0) return KOB_OK;
  return usMANExtraitDonneesZDataDansSegment(zone, p, n, reinterpret_cast<uint8_t*>(valeur->data()));
}

// The text without its leading "0" characters, one character kept.
std::string sans_zeros(const std::string& texte) {
  // Stopping before the last character keeps "000" as "0" and turns "00123" into "123"; an empty
  // text stays empty.
  std::size_t i = 0;
  while (i + 1 < texte.size() && texte[i] == '0') ++i;
  return texte.substr(i);
}

// A value read as decimal digits, each character taken as its code less "0".
uint64_t nombre(const std::string& texte) {
  // "0384" gives 384, and an empty text gives 0.
  uint64_t n = 0;
  for (char c : texte) n = n * 10 + static_cast<uint64_t>(static_cast<uint8_t>(c) - '0');
  return n;
}

// A destination type portion: field 6 of the destination group, or the regime's type.
Statut type_destinataire(uint8_t type_fichier, ZData entree, std::string* valeur) {
  // On entry *valeur holds the regime code read by valeur_portion; on success it holds the
  // destination type instead.
  const uint16_t groupe =
      type_fichier == FICHIER_FSE ? GROUPE_DESTINATION_FSE : GROUPE_DESTINATION_DRE;
  PositionZData p{};
  uint64_t lg = 0;
  if (usMANGetAdresseChamp(groupe, 1, CHAMP_TYPE_DESTINATAIRE, entree, &p, &lg) != KOB_OK)
    return KOB_ERR_ZONE;
  std::string champ;
  if (const Statut s = lire_octets(entree, p, lg, &champ); s != KOB_OK) return s;
  while (!champ.empty() && champ.back() == ' ') champ.pop_back();
  // Only trailing spaces were dropped, so a field of blanks counts as not filled in and falls
  // through to the regime table, while "TR " gives "TR" and the regime code is ignored.
  if (!champ.empty()) {
    *valeur = champ;
    return KOB_OK;
  }
  trace("Le type destinataire n'est pas renseigne en entree, recherche dans la tables des codes "
        "regimes");
  const auto regime = static_cast<uint16_t>(nombre(*valeur));
  char type[8] = {};
  if (usGTGetTypeDestinataireRegime(regime, type) == KOB_OK) {
    tracer(MODULE, NIVEAU_DEBUG, "Le code regime %u existe dans la table", regime);
    // Exactly two characters are taken from the table's answer, whatever follows them in the
    // buffer.
    valeur->assign(type, LG_TYPE_DESTINATAIRE);
    return KOB_OK;
  }
  tracer(MODULE, NIVEAU_ERREUR, "Le code regime %u n'existe pas dans la table", regime);
  uint16_t champs_avant = 0;
  // The unknown regime's status locates the group by its fields: with 5 fields before it, 0x9006
  // becomes 0x900B. If the count itself fails, that failure is returned instead.
  const Statut s = usMANGetNbChampsAvantGroupe(groupe, 1, entree, &champs_avant);
  return s != KOB_OK ? s : static_cast<Statut>(KOB_REGIME_INCONNU + champs_avant);
}

// The value of one portion of an output field (table 301).
Statut valeur_portion(uint8_t type_fichier, ZData entree, uint16_t groupe_in, uint8_t champ,
                      uint8_t portion, uint16_t debut, uint8_t lg_portion, uint8_t* type,
                      const char* defaut, uint16_t a_ajouter, uint8_t lg_sortie,
                      std::string* valeur) {
  // Input group 0 marks a portion with no input field: its default text is cut to the output
  // width, and neither the record count nor the destination type lookup below applies to it.
  if (groupe_in == 0) {
    if (defaut == nullptr) return KOB_PORTION_SANS_VALEUR;
    *valeur = std::string(defaut).substr(0, lg_sortie);
    return KOB_OK;
  }
  PositionZData p{};
  uint64_t lg = 0;
  Statut s = usMANGetAdresseChamp(groupe_in, 1, champ, entree, &p, &lg);
  if (s != KOB_OK) return s;
  // The sum is made on 64 bits against the field's real length: offset 5 for 9 bytes fits a field
  // of 14 but is refused on one of 13.
  if (portion == 1) {
    // A portion running past its input field is refused: it never reads what follows.
    if (lg_portion > lg_sortie || static_cast<uint64_t>(debut) + lg_portion > lg) return KOB_ERR_ZONE;
    if ((s = usMANAvanceDansZone(entree, &p, debut)) != KOB_OK) return s;
    if ((s = lire_octets(entree, p, lg_portion, valeur)) != KOB_OK) return s;
  } else {
    // A whole field wider than its place in the output is refused, not cut. An empty one takes the
    // default text if the row has one, otherwise it stays empty.
    if (lg > lg_sortie) return KOB_ERR_ZONE;
    if (lg == 0 && defaut != nullptr)
      *valeur = defaut;
    else if ((s = lire_octets(entree, p, lg, valeur)) != KOB_OK)
      return s;
  }
  // A byte volume becomes a count of 128-byte B2 records plus a fixed number of records.
  if (a_ajouter != 0) {
    // The division drops any incomplete record: 896 bytes make 7 records, and with 2 to add the
    // value is "9". It carries no leading zeros here; the output width is given later to the
    // segment writer.
    const uint64_t sortie = a_ajouter + nombre(*valeur) / 128;
    tracer(MODULE, NIVEAU_DEBUG, "ulValeurSortie = %lu", static_cast<unsigned long>(sortie));
    *valeur = std::to_string(sortie);
  }
  // This type only asks for the lookup. It is replaced through the pointer so that the caller
  // writes the resulting text as an ordinary alphanumeric segment.
  if (*type == TYPE_DESTINATAIRE) {
    *type = TYPE_ALPHANUMERIQUE;
    return type_destinataire(type_fichier, entree, valeur);
  }
  return KOB_OK;
}

}  // namespace

Statut usSCRIPTFICControleZoneIn(uint8_t* type_fichier) {
  KOB_GARDE();
  AppelScript appel;
  // A warning of the script still gives the file type; the file goes on.
  Statut avertissement = KOB_OK;
  Statut s = poursuivre(appel.appeler(FONCTION_CTRL_ZONE_IN, {}, "usSCRIPTFICControleZoneIn"),
                        avertissement);
  int64_t v = 0;
  if (s == KOB_OK) s = appel.lire_entier(0, &v);
  // The script's integer is reduced to its low byte, so 257 would read as 1. On failure the
  // caller's value is left as it was.
  if (s == KOB_OK) *type_fichier = static_cast<uint8_t>(v & 0xFF);
  return statut_final(s, avertissement);
}

Statut usFICControleCRF(uint8_t type_fichier, ZData entree) {
  KOB_GARDE();
  // Both lookups share one signature, so a single loop serves the two tables.
  const auto lire = type_fichier == FICHIER_FSE ? &usGTGetControleCRF : &usGTGetControleCRFDRE;
  uint16_t groupe_crf = 0, groupe_in = 0;
  uint8_t champ_crf = 0, position = 0, lg_portion = 0, champ_in = 0, type = 0;
  // Any status other than KOB_OK ends the rows, and a table without rows passes the control.
  for (uint8_t m = 1; lire(m, &groupe_crf, &champ_crf, &position, &lg_portion, &groupe_in,
                           &champ_in, &type) == KOB_OK;
       m = 2) {
    tracer(MODULE, NIVEAU_DEBUG,
           "IdGroupeCRF = %u; NumChampCRF = %u; PositionCRF = %u; LgPortionCRF = %u; IdGroupeIn = "
           "%u; NumChampIn = %u; TypeChamp = %u",
           groupe_crf, champ_crf, position, lg_portion, groupe_in, champ_in, type);
    PositionZData p{};
    uint64_t lg = 0;
    Statut s = usMANGetAdresseChamp(groupe_crf, 1, champ_crf, entree, &p, &lg);
    if (s != KOB_OK) return s;
    // Both fields count at their whole length: a batch's records field runs to many 128-byte
    // records, and its length taken on one byte would put a portion inside it "outside" (0 for
    // any multiple of 256 bytes) or compare only the start of a long input field.
    if (static_cast<uint64_t>(position) + lg_portion > lg) return KOB_ERR_ZONE;
    std::string crf;
    if ((s = usMANAvanceDansZone(entree, &p, position)) != KOB_OK ||
        (s = lire_octets(entree, p, lg_portion, &crf)) != KOB_OK)
      return s;
    // The position and length are reused for the input field, which is why the CRF portion had to
    // be copied out before this call.
    if ((s = usMANGetAdresseChamp(groupe_in, 1, champ_in, entree, &p, &lg)) != KOB_OK) return s;
    std::string donnee;
    if ((s = lire_octets(entree, p, lg, &donnee)) != KOB_OK) return s;
    // "00000123456789" and "123456789" are equal here, and so are "000" and "0"; an empty field
    // still differs from "0".
    const std::string a = sans_zeros(donnee), b = sans_zeros(crf);
    tracer(MODULE, NIVEAU_DEBUG, "La taille du champ DataIn (0x%p) est reduite a %u octet(s)",
           static_cast<const void*>(a.data()), static_cast<unsigned>(a.size()));
    tracer(MODULE, NIVEAU_DEBUG, "La taille de la portion CRF (0x%p) est reduite a %u octet(s)",
           static_cast<const void*>(b.data()), static_cast<unsigned>(b.size()));
    if (a != b) {
      // The trace covers the common length, equal bytes included; when one value merely extends
      // the other, only the sizes traced above show the difference.
      for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        tracer(MODULE, NIVEAU_ERREUR, "%u : pucChampDataIn = 0x%02x ; pucPortionCRF = 0x%02x",
               static_cast<unsigned>(i), static_cast<uint8_t>(a[i]), static_cast<uint8_t>(b[i]));
      return KOB_CRF_DIFFERENT;
    }
  }
  return KOB_OK;
}

Statut usSCRIPTFICControleVolumeEtNbLots(uint8_t type_fichier) {
  KOB_GARDE();
  AppelScript appel;
  // The script gets just the file kind as argument. Its status is returned untouched, and the
  // caller sorts warnings from errors.
  return appel.appeler(FONCTION_CTRL_VOLUME, {INT_TO_JSVAL(type_fichier)});
}

Statut usFICMEFParamOut(uint8_t type_fichier, ZData entree, ZData* sortie) {
  KOB_GARDE();
  trace("usFICMEFParamOut >> IN");
  const uint8_t code = type_fichier == FICHIER_FSE ? FONCTION_FICHIER_FSE : FONCTION_FICHIER_DRE;
  // The size comes from the FSE function code for both kinds; the code chosen above only selects
  // the rows.
  Statut s = usMEMCalculeEtAlloueZoneSortie(FONCTION_FICHIER_FSE, 0, sortie);
  // The end position lives outside the loop so that each group is added after the previous one.
  PositionZData fin{}, pos_groupe{}, pos_champ{};
  uint16_t groupe = 0, lg_champ = 0;
  uint8_t type_champ = 0, nb = 0;
  for (uint8_t m = 1; s == KOB_OK &&
                      usGTGetFctGroupOut(m, code, &groupe, &type_champ, &lg_champ, &nb) == KOB_OK;
       m = 2) {
    tracer(MODULE, NIVEAU_DEBUG, "IdGroupeSortie = %u; TypeChamp = %u; LgChamp = %u; NbParam = %u",
           groupe, type_champ, lg_champ, nb);
    s = usMANAddGroupeDataOut(groupe, &fin, &pos_groupe, &pos_champ, *sortie);
    for (uint8_t k = 1; s == KOB_OK && k <= nb; ++k) {
      uint16_t groupe_in = 0, debut = 0, a_ajouter = 0;
      uint8_t champ = 0, portion = 0, lg_portion = 0, type = 0, calcule = 0, indice = 0, lg_sortie = 0;
      const char* defaut = nullptr;
      // Only the portion's rank is passed: the row it belongs to is the one usGTGetFctGroupOut
      // last gave.
      s = usGTGetChpGrpIn(k, &groupe_in, &champ, &portion, &debut, &lg_portion, &type, &defaut,
                          &calcule, &indice, &a_ajouter, &lg_sortie);
      if (s != KOB_OK) break;
      tracer(MODULE, NIVEAU_DEBUG,
             "IdGroupeEntree = %u; NumChamp = %u; Portion ou non  = %u; DebutPortion = %u;",
             groupe_in, champ, portion, debut);
      tracer(MODULE, NIVEAU_DEBUG, "LgPortion = %u; TypePortion = %u; ValeurParDefaut = %s;",
             lg_portion, type, defaut != nullptr ? defaut : "");
      tracer(MODULE, NIVEAU_DEBUG,
             "ChampCalcule = %u; IndiceChampCalc = %u; Valeur a ajouter = %u; Lg Champ = %u;",
             calcule, indice, a_ajouter, lg_sortie);
      std::string valeur;
      s = valeur_portion(type_fichier, entree, groupe_in, champ, portion, debut, lg_portion, &type,
                         defaut, a_ajouter, lg_sortie, &valeur);
      if (s == KOB_OK) {
        static const uint8_t vide = 0;
        // An empty value is still added, with length 0 and its full output width, so the portions
        // after it keep their offsets. The flag is 0 for the first portion and 1 for the following
        // ones, which continue the same field.
        s = usMANAddSegmentDansDataOut(
            valeur.empty() ? &vide : reinterpret_cast<const uint8_t*>(valeur.data()), valeur.size(),
            lg_sortie, type, k > 1 ? 1 : 0, &pos_champ, *sortie, pos_groupe, &fin);
      }
    }
  }
  trace("usFICMEFParamOut << OUT");
  return s;
}

Statut usSCRIPTFICMEFDataOut(uint8_t* sortie, uint64_t taille) {
  KOB_GARDE();
  ZoneScript zone;
  if (zone.enregistrer(sortie, taille, 0, NOM_ZONE_FICHIER) != KOB_OK) return KOB_ERR_ZONE;
  AppelScript appel;
  const Statut s = appel.appeler(FONCTION_MEF_FICHIER, {}, "usSCRIPTFICMEFDataOut");
  // The status is held in a variable so that the zone is released whether the script succeeded or
  // not.
  zone.liberer();
  return s;
}

Statut usFICFormaterFichier(uint16_t zone, ZData entree, ZData* sortie) {
  KOB_GARDE();
  uint8_t type_fichier = FICHIER_FSE;
  Statut s = KOB_LIE(MC_usControlerFormatZoneMemoire)(zone);
  // A script's warning lets the file be built whole; the first one is the answer.
  Statut avertissement = KOB_OK;
  // The kind must be known before the CRF control and the building, which both choose their table
  // by it.
  if (s == KOB_OK) s = poursuivre(usSCRIPTFICControleZoneIn(&type_fichier), avertissement);
  if (s == KOB_OK) s = usFICControleCRF(type_fichier, entree);
  if (s == KOB_OK) s = poursuivre(usSCRIPTFICControleVolumeEtNbLots(type_fichier), avertissement);
  if (s == KOB_OK) s = usFICMEFParamOut(type_fichier, entree, sortie);
  // The output's address and size are read only now, since usFICMEFParamOut is what allocates the
  // zone.
  if (s == KOB_OK)
    s = poursuivre(usSCRIPTFICMEFDataOut(sortie->TZData[0], sortie->TTailleZone[0]),
                   avertissement);
  return statut_final(s, avertissement);
}

}  // namespace kob

extern "C" uint16_t KOB_FormaterFichier(const uint8_t* pZDataIn, uint64_t szTailleDataIn,
                                        uint8_t** pZDataOut, uint64_t* pszTailleDataOut) {
  using namespace kob;
  return operation(
      NOM_OPERATION, [&] { usIARAZParametresSortieMono(pZDataOut, pszTailleDataOut); },
      [&]() -> Statut {
        // The output pointers are checked before the input, so their status wins when both are
        // wrong. Both checks must precede the copy, which reads the input over its announced size.
        Statut s = usIAControleParametresSortieMono(pZDataOut, pszTailleDataOut);
        if (s == KOB_OK) s = usIAControleParametresEntreeMono(pZDataIn, szTailleDataIn);
        if (s != KOB_OK) return s;
        // The scripts work on a copy: the caller's zone is read-only to the framework.
        std::vector<uint8_t> copie(pZDataIn, pZDataIn + szTailleDataIn);
        // The ZData below holds the addresses of these two locals, so they and the copy must
        // outlive the whole formatting.
        uint8_t* bloc = copie.data();
        uint64_t taille = copie.size();
        ZoneScript zone;
        s = zone.enregistrer(bloc, taille, 1, NOM_ZONE_ENTREE_FICHIER);
        if (s == KOB_OK) {
          // This ZData points at the caller's own variables: the allocated zone and its size land
          // there directly, with no copy at the end.
          ZData sortie{1, pZDataOut, pszTailleDataOut};
          s = usFICFormaterFichier(zone.numero(), ZData{1, &bloc, &taille}, &sortie);
        }
        // Released on success and on failure alike, while the copy it describes still exists.
        zone.liberer();
        return s;
      });
}
