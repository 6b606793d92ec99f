// The batch formatting (formatage_lot.h).
#include "formatage_lot.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "appel_script.h"
#include "cadre_kob.h"
#include "cadre_operation.h"
#include "codec_zone.h"
#include "controles_arguments.h"
#include "controles_facture.h"
#include "dictionnaire.h"
#include "enregistrements_b2.h"
#include "liste_clefs.h"
#include "portabilite.h"
#include "recherches_b2.h"
#include "tables_reference.h"
#include "zone_sortie.h"

namespace kob {

namespace {

constexpr int MODULE = MODULE_OPERATIONS;
constexpr const char* NOM_OPERATION = "KOB_FormaterLot";

// The text goes through "%s", so a percent sign inside it is printed and not read as a format.
void trace(const char* texte) { tracer(MODULE, NIVEAU_DEBUG, "%s", texte); }

// The folding of a name of professional: Latin-1 in; capital letters, digits and spaces out,
// one byte for one byte.
constexpr std::array<uint8_t, 256> table_pliage() {
  // Evaluated at compile time into a table with one entry per byte value, so folding a character
  // is one lookup with no range test. A value that no branch below claims keeps the space set
  // first.
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    uint8_t r = ' ';
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) r = static_cast<uint8_t>(c);
    else if (c >= 'a' && c <= 'z') r = static_cast<uint8_t>(c - 'a' + 'A');
    else if (c >= 0xC0) {
      // Clearing bit 0x20 brings 0xE0-0xFF onto 0xC0-0xDF, so one chain serves both cases: 0xE9
      // gives 0xC9, which is above 0xC7 and at most 0xCB, hence 'E'. The tests run upwards and
      // each relies on the earlier ones having taken the lower codes.
      const int b = c & 0xDF;  // the capital of an accented letter
      if (b <= 0xC6) r = 'A';
      else if (b == 0xC7) r = 'C';
      else if (b <= 0xCB) r = 'E';
      else if (b <= 0xCF) r = 'I';
      else if (b == 0xD0) r = 'D';
      else if (b == 0xD1) r = 'N';
      else if (b <= 0xD6 || b == 0xD8) r = 'O';
      else if (b >= 0xD9 && b <= 0xDC) r = 'U';
      else if (b == 0xDD) r = 'Y';
      if (c == 0xD7 || c == 0xF7 || c == 0xDE || c == 0xFE) r = ' ';
      // 0xFF and 0xDF share the masked value 0xDF, though one is a y with diaeresis and the other
      // a sharp s; each is therefore settled here on the unmasked byte.
      if (c == 0xFF) r = 'Y';
      if (c == 0xDF) r = 'B';
    }
    t[c] = r;
  }
  return t;
}
constexpr std::array<uint8_t, 256> g_ucConverEtenduAlpha = table_pliage();

// One portion appended to the field being built: the first that writes opens the field, the
// others extend it.
struct Ecriture {
  // The write position, the current group and the current field live here, so successive portions
  // and rows carry on where the last one stopped. The blocks belong to the caller.
  ZData* sortie;
  PositionZData fin{};
  PositionZData groupe{};
  PositionZData champ{};
  bool champ_ouvert = false;

  // For an empty portion the address of a static byte stands in for the source, since an empty
  // vector may give a null pointer; the length passed on is still 0.
  Statut ajouter(const uint8_t* octets, uint64_t n, uint64_t fixe, uint8_t type) {
    static const uint8_t vide = 0;
    const Statut s = usMANAddSegmentDansDataOut(n > 0 ? octets : &vide, n, fixe, type,
                                                champ_ouvert ? 1 : 0, &champ, *sortie, groupe, &fin);
    champ_ouvert = true;
    return s;
  }
  // Same rule for opening or extending the field, but the bytes are taken from the input zone at
  // p, so a value spread over several input blocks needs no intermediate copy here.
  Statut ajouter_entree(ZData entree, PositionZData p, uint64_t n, uint64_t fixe, uint8_t type) {
    const Statut s = usMANAddChampDataInDansDataOut(p, n, fixe, type, champ_ouvert ? 1 : 0, entree,
                                                    *sortie, groupe, &champ, &fin);
    champ_ouvert = true;
    return s;
  }
};

// Only the blocks written stay: the block in use keeps the bytes written as its size.
void garder_blocs_ecrits(ZData* sortie, PositionZData fin) {
  // The block index counts from 0, and a block counts as used only if something was written in it:
  // index 2 at offset 40 gives 3 blocks, index 2 at offset 0 gives 2.
  const int16_t utilises =
      static_cast<int16_t>(fin.usIndiceMatrice + (fin.szPosDansMatrice > 0 ? 1 : 0));
  for (int16_t i = utilises; i < sortie->sNbZData; ++i) {
    liberer(sortie->TZData[i]);
    sortie->TZData[i] = nullptr;
    sortie->TTailleZone[i] = 0;
  }
  // Only the last used block is cut to its written size. At offset 0 the last used block is the
  // one before the position, and its size is left as it was.
  if (utilises > 0 && fin.szPosDansMatrice > 0) sortie->TTailleZone[utilises - 1] = fin.szPosDansMatrice;
  sortie->sNbZData = std::min(sortie->sNbZData, utilises);
}

// One portion of an output field (table 301), by where its value comes from.
Statut ecrire_portion(Ecriture& e, ZData entree, uint16_t groupe_in, uint8_t numero_champ,
                      uint8_t portion, uint16_t debut, uint8_t lg_portion, uint8_t type,
                      const char* defaut, uint8_t calcule, uint8_t indice, uint8_t fixe) {
  const ParametresLot& lot = parametres_lot();
  // Sources are tried in a fixed order: default value, calculated value, input field. An empty
  // default counts as none. A value of the caller's type writes nothing and leaves the field
  // unopened, so the next portion can still open it.
  if (defaut != nullptr && defaut[0] != 0) {
    trace("Valeur par defaut");
    if (type == TYPE_DONNEE_APPELANT) return KOB_OK;
    std::string valeur = defaut;
    uint64_t lg = 0;
    // A warning of the script still gives the value: it is written, then the warning answered.
    Statut avertissement = KOB_OK;
    // type, fixe and valeur are local copies that the script may replace; the write below uses the
    // replaced values and the length the script gave, not the table's.
    Statut s = poursuivre(usSCRIPT_LOT_MefLot(lot.uc_VG_TypeLot, &type, &fixe, &valeur, &lg),
                          avertissement);
    if (s == KOB_OK) s = e.ajouter(reinterpret_cast<const uint8_t*>(valeur.data()), lg, fixe, type);
    return statut_final(s, avertissement);
  }
  if (calcule == 1) {
    trace("Valeur calculee");
    // indice comes from the table and counts from 0; it is checked against the values of the
    // current batch before it is used.
    if (indice >= lot.valeurs_calculees.size()) return KOB_ERR_ZONE;
    const int64_t v = lot.valeurs_calculees[indice];
    tracer(MODULE, NIVEAU_DEBUG, "ulValeurCalculee = %lu", static_cast<unsigned long>(v));
    // The longest 64-bit value, -9223372036854775808, takes 20 characters plus the final zero, so
    // 24 bytes hold any result.
    char texte[24];
    const int n = std::snprintf(texte, sizeof texte, "%" PRId64, v);
    return e.ajouter(reinterpret_cast<const uint8_t*>(texte), static_cast<uint64_t>(n), fixe, type);
  }
  tracer(MODULE, NIVEAU_DEBUG, "usIdGroupeEntree = %u, ucNumChamp = %u", groupe_in, numero_champ);
  PositionZData p{};
  uint64_t lg = 0;
  Statut s = usMANGetAdresseChamp(groupe_in, 1, numero_champ, entree, &p, &lg);
  if (s != KOB_OK) return s;
  if (type == TYPE_NOM_PS) {
    trace("Type portion = NOMPS");
    // Folding works in place, so it runs on a copy and the caller's input keeps its accents. The
    // whole field is taken, whatever offset or portion the table gives, and it is written as plain
    // alphanumeric because 0x1B only selects this branch.
    std::vector<uint8_t> nom(lg);
    if (lg > 0 && (s = usMANExtraitDonneesZDataDansSegment(entree, p, lg, nom.data())) != KOB_OK)
      return s;
    usLOTConverEtenduEnAlpha(nom.data(), lg);
    return e.ajouter(nom.data(), lg, fixe, TYPE_ALPHANUMERIQUE);
  }
  // An empty field lands here too, since offset 0 is not below length 0. For a 9-byte field and an
  // offset of 20, one space is written and fixe sets the output length.
  if (debut >= lg) {
    trace("Type de flux, unite monetaire ou no homologation pas dans le CRL, on force a 0x20");
    static const uint8_t espace = ' ';
    return e.ajouter(&espace, 1, fixe, type);
  }
  // Moving p forward is valid because the offset was just shown to lie inside the field. With
  // "123456789", offset 7 and length 9, the minimum of 9 and 2 leaves "89".
  if (portion == 1) {
    trace("Portion de champ");
    if ((s = usMANAvanceDansZone(entree, &p, debut)) != KOB_OK) return s;
    // A portion never reads past its field.
    return e.ajouter_entree(entree, p, std::min<uint64_t>(lg_portion, lg - debut), fixe, type);
  }
  trace("Champ entier");
  return e.ajouter_entree(entree, p, lg, fixe, type);
}

// The framework's lock still held on leaving the batch formatting: fleet tracking's history
// file is unlocked and closed.
void liberer_verrou() {
  // The flag decides alone: when it is 0 the file pointer is left untouched. fichier is a
  // reference to the shared state, so setting it to null also clears it for fleet tracking. The
  // closed-file marker is compared first because it must not be handed to the closing call.
  EtatPortabilite& etat = etat_portabilite();
  if (etat.bIsFichierVerrouille == 0) return;
  FILE*& fichier = etat_parc().pvFichier;
  if (fichier != nullptr && fichier != fichier_parc_ferme()) usKOB_DeverrouillerFermerFichier(fichier);
  fichier = nullptr;
  etat.bIsFichierVerrouille = 0;
}

}  // namespace

// The single instance is created on the first call and returned by reference, so what one step
// stores is what the later steps read.
ParametresLot& parametres_lot() {
  static ParametresLot parametres;
  return parametres;
}

// A null text is accepted and left alone. Each byte indexes a table of 256 entries, so no value
// falls outside it.
Statut usLOTConverEtenduEnAlpha(uint8_t* texte, uint64_t lg) {
  for (uint64_t i = 0; texte != nullptr && i < lg; ++i) texte[i] = g_ucConverEtenduAlpha[texte[i]];
  return KOB_OK;
}

Statut usSCRIPT_LOT_RechTypeLot_CtrlLot() {
  KOB_GARDE();
  AppelScript appel;
  // A warning of the script still gives the batch parameters; the batch goes on.
  Statut avertissement = KOB_OK;
  // The script's results are read by position: 0 to 2, then 4 to 8 for the groups, 9 and 10. Each
  // is stored as soon as it is read, and the first failure stops the reading.
  Statut s = poursuivre(appel.appeler(FONCTION_TYPE_LOT, {}), avertissement);
  ParametresLot& lot = parametres_lot();
  std::string type;
  int64_t v = 0;
  bool b = false;
  // Only the first character of the type is kept; an empty text gives 0.
  if (s == KOB_OK && (s = appel.lire_texte(0, &type)) == KOB_OK)
    lot.uc_VG_TypeLot = type.empty() ? 0 : type[0];
  if (s == KOB_OK && (s = appel.lire_booleen(1, &b)) == KOB_OK) lot.bLotFSE = b;
  if (s == KOB_OK && (s = appel.lire_entier(2, &v)) == KOB_OK)
    lot.ucCodeFonct = static_cast<uint8_t>(v & 0xFF);
  // The order of this list is the contract with the script: entry i receives result 4 + i, so
  // moving an entry changes which group it gets.
  uint16_t* groupes[] = {&lot.uiGroupe_FAC, &lot.uiGroupe_CRL, &lot.uiGroupe_Signataire,
                         &lot.uiGroupe_Caract_Lot, &lot.uiGroupe_Lot_Out};
  for (uint8_t i = 0; i < 5 && s == KOB_OK; ++i)
    if ((s = appel.lire_entier(static_cast<uint8_t>(4 + i), &v)) == KOB_OK)
      *groupes[i] = static_cast<uint16_t>(v);
  if (s == KOB_OK && (s = appel.lire_booleen(9, &b)) == KOB_OK) lot.bSecuriser = b;
  if (s == KOB_OK && (s = appel.lire_entier(10, &v)) == KOB_OK)
    lot.usNbFactures = static_cast<uint16_t>(v & 0xFFFF);
  if (s == KOB_OK) {
    tracer(MODULE, NIVEAU_DEBUG, "uiGroupe_FAC = 0x%04X", lot.uiGroupe_FAC);
    tracer(MODULE, NIVEAU_DEBUG, "uiGroupe_CRL = 0x%04X", lot.uiGroupe_CRL);
  }
  return statut_final(s, avertissement);
}

Statut usLOTAnalyseFSE(uint16_t nb_factures, uint64_t taille, uint8_t* analyse) {
  KOB_GARDE();
  ParametresLot& lot = parametres_lot();
  // The vector takes one zero per row of the calculation table before the script runs. This drops
  // the previous batch's values and fixes the size that the script's count is checked against.
  lot.valeurs_calculees.assign(g_usNbPosteTabCalcul, 0);
  ZoneScript certif;
  Statut s = certif.enregistrer_vide(analyse, taille, NOM_ZONE_CERTIF);
  AppelScript appel;
  // The type is a single character, while the script expects a text, so a final zero is added.
  const char type[2] = {lot.uc_VG_TypeLot, 0};
  tracer(MODULE, NIVEAU_DEBUG,
         "ucChaine = %s, uiGroupe_CRL = 0x%04X, uiGroupe_FAC = 0x%04X, usNbFacGroupe = 0x%04X",
         type, lot.uiGroupe_CRL, lot.uiGroupe_FAC, nb_factures);
  Statut avertissement = KOB_OK;
  if (s == KOB_OK)
    s = poursuivre(appel.appeler(FONCTION_CTRL_B2,
                                 {AppelScript::texte(type), INT_TO_JSVAL(lot.uiGroupe_CRL),
                                  INT_TO_JSVAL(lot.uiGroupe_FAC), INT_TO_JSVAL(nb_factures)}),
                   avertissement);
  int64_t nombre = 0;
  if (s == KOB_OK) s = appel.lire_entier(0, &nombre);
  // Result 0 is the number of values and must equal the number of rows before any is read: three
  // values for two rows are refused. The value of row i is then result i + 1, so row 0 takes
  // result 1.
  if (s == KOB_OK && nombre != static_cast<int64_t>(lot.valeurs_calculees.size())) {
    tracer(MODULE, NIVEAU_ERREUR, "Nombre de valeurs calculees (%ld) different de %u",
           static_cast<long>(nombre), static_cast<unsigned>(lot.valeurs_calculees.size()));
    s = KOB_ERR_ZONE;
  }
  for (std::size_t i = 0; s == KOB_OK && i < lot.valeurs_calculees.size(); ++i)
    s = appel.lire_entier(static_cast<uint8_t>(i + 1), &lot.valeurs_calculees[i]);
  // Every path after the registration reaches this line, which withdraws the zone before the
  // caller frees the memory behind it.
  certif.liberer();
  return statut_final(s, avertissement);
}

Statut usSCRIPT_LOT_MefLot(char type_lot, uint8_t* type, uint8_t* fixe, std::string* valeur,
                           uint64_t* lg) {
  // type, fixe and valeur are both input and result, lg is result only. The four are changed
  // together once all results are read and the length is accepted; on failure the caller's values
  // stay as they were. The length may be shorter than the text, in which case the writer takes
  // only its beginning.
  KOB_GARDE();
  AppelScript appel;
  Statut avertissement = KOB_OK;
  Statut s = poursuivre(
      appel.appeler(FONCTION_MEF_LOT,
                    {AppelScript::texte(std::string(1, type_lot)), INT_TO_JSVAL(*type),
                     INT_TO_JSVAL(*fixe), AppelScript::texte(*valeur)}),
      avertissement);
  int64_t t = 0, n = 0, f = 0;
  std::string v;
  if (s == KOB_OK) s = appel.lire_entier(0, &t);
  if (s == KOB_OK) s = appel.lire_texte(1, &v);
  if (s == KOB_OK) s = appel.lire_entier(2, &n);
  if (s == KOB_OK) s = appel.lire_entier(3, &f);
  // The length the script announces never runs past the text it gave.
  if (s == KOB_OK && (n < 0 || static_cast<uint64_t>(n) > v.size())) s = KOB_ERR_ZONE;
  if (s == KOB_OK) {
    *type = static_cast<uint8_t>(t);
    *valeur = std::move(v);
    *lg = static_cast<uint64_t>(n);
    *fixe = static_cast<uint8_t>(f);
  }
  return statut_final(s, avertissement);
}

Statut usLOTMEFDataOut(uint64_t lg_donnees, const uint8_t*, uint64_t, ZData* sortie,
                       ZData entree) {
  KOB_GARDE();
  const uint8_t code = parametres_lot().ucCodeFonct;
  // The blocks must exist before the first write, and lg_donnees, the size of the invoices' field,
  // serves only to size them.
  Statut s = usMEMCalculeEtAlloueZoneSortie(code, lg_donnees, sortie);
  if (s != KOB_OK) return s;
  Ecriture e{sortie};
  uint16_t groupe = 0, lg_champ = 0, dernier = 0;
  uint8_t type_champ = 0, nb = 0;
  bool groupe_ouvert = false;
  Statut avertissement = KOB_OK;
  // The first call passes 1 to start on the rows of this function code, later ones pass 2 to go on
  // to the next. A status other than OK simply ends the loop and is not reported.
  for (uint8_t m = 1; s == KOB_OK &&
                      usGTGetFctGroupOut(m, code, &groupe, &type_champ, &lg_champ, &nb) == KOB_OK;
       m = 2) {
    // A group is opened only when its number differs from the previous row's, so rows of one group
    // must be adjacent: 11, 11, 14 makes two groups, 11, 14, 11 would make three. The flag lets a
    // first row numbered 0 open its group as well.
    if (!groupe_ouvert || groupe != dernier) {
      tracer(MODULE, NIVEAU_DEBUG, "Creation du groupe: %d", groupe);
      s = usMANAddGroupeDataOut(groupe, &e.fin, &e.groupe, &e.champ, *sortie);
      dernier = groupe;
      groupe_ouvert = true;
    }
    // Each row makes one output field: its first portion written opens the field and the others
    // are joined to it.
    e.champ_ouvert = false;
    for (uint8_t k = 1; s == KOB_OK && k <= nb; ++k) {
      uint16_t groupe_in = 0, debut = 0, a_ajouter = 0;
      uint8_t champ = 0, portion = 0, lg_portion = 0, type = 0, calcule = 0, indice = 0, fixe = 0;
      const char* defaut = nullptr;
      // Only the rank k is passed, from 1 to nb, so the answer depends on the row that the last
      // usGTGetFctGroupOut call selected.
      s = usGTGetChpGrpIn(k, &groupe_in, &champ, &portion, &debut, &lg_portion, &type, &defaut,
                          &calcule, &indice, &a_ajouter, &fixe);
      tracer(MODULE, NIVEAU_DEBUG, "Param %u", k);
      if (s == KOB_OK)
        s = poursuivre(ecrire_portion(e, entree, groupe_in, champ, portion, debut, lg_portion,
                                      type, defaut, calcule, indice, fixe),
                       avertissement);
    }
  }
  // Warnings have been set aside by poursuivre, so s is still OK here and a batch built with a
  // warning is trimmed like any other.
  if (s == KOB_OK) garder_blocs_ecrits(sortie, e.fin);
  return statut_final(s, avertissement);
}

Statut usLOTSceller(ZData sortie, uint16_t groupe) {
  KOB_GARDE();
  PositionZData pos_groupe{}, p1{}, p2{};
  uint64_t lg1 = 0, lg2 = 0;
  // The group must already be written: the seal is computed from field 1 as it stands in the
  // output, so any later change to that field would invalidate it.
  Statut s = usMANGetPosGroupe(groupe, 1, &pos_groupe, sortie);
  if (s == KOB_OK) s = usMANGetAdresseChampGroupeCourant(1, sortie, pos_groupe, &p1, &lg1);
  if (s != KOB_OK) return s;
  std::vector<uint8_t> lot;
  // The field may run over several output blocks, while the HMAC needs contiguous bytes, hence
  // this copy. An empty field is not refused: the seal is then computed over zero bytes.
  if (lg1 > 0) {
    uint8_t* copie = static_cast<uint8_t*>(allouer(lg1));
    if (copie == nullptr) {
      tracer(MODULE, NIVEAU_ERREUR, "usLot NULL");
      return KOB_ERR_MEMOIRE;
    }
    s = usMANExtraitDonneesZDataDansSegment(sortie, p1, lg1, copie);
    lot.assign(copie, copie + lg1);
    // Released before the status is tested, so a failed extraction leaves nothing allocated.
    liberer(copie);
    if (s != KOB_OK) return s;
  }
  uint8_t sceau[LG_HMAC] = {};
  uint32_t lg_sceau = 0;
  if ((s = usCalculerHMAC(lot.data(), lot.size(), sceau, &lg_sceau)) != KOB_OK) return s;
  if ((s = usMANGetAdresseChampGroupeCourant(2, sortie, pos_groupe, &p2, &lg2)) != KOB_OK) return s;
  // The seal goes only into a field that holds it whole: never over the bytes that follow.
  if (lg2 < LG_HMAC) {
    tracer(MODULE, NIVEAU_ERREUR, "Champ 2 du groupe %u trop court pour le sceau (%lu)", groupe,
           static_cast<unsigned long>(lg2));
    return KOB_ERR_ZONE;
  }
  // The seal overwrites bytes the engine already wrote, so the output keeps its size; in a field
  // longer than 32 bytes the rest stays as it was.
  return usMANCopieSegmentDansDataOut(sortie, &p2.szPosDansMatrice, &p2.usIndiceMatrice, sceau,
                                      LG_HMAC);
}

Statut usLOTFormaterLot(ZData* sortie, ZData entree) {
  KOB_GARDE();
  trace("usFormaterLot >> IN");
  ZoneScript zone;
  // The order of the steps matters: the type script gives the invoice count and groups, the B2
  // check fills the calculated values the engine writes, and the seal covers the finished field.
  // After this registration a failure only skips the remaining steps, so the releases at the end
  // are reached.
  Statut s = zone.enregistrer(entree.TZData[0], entree.TTailleZone[0], 1, NOM_ZONE_ENTREE);
  if (s == KOB_OK) s = KOB_LIE(MC_usControlerFormatZoneMemoire)(zone.numero());
  // A script's warning lets the batch be built whole; the first one is the answer.
  Statut avertissement = KOB_OK;
  if (s == KOB_OK) s = poursuivre(usSCRIPT_LOT_RechTypeLot_CtrlLot(), avertissement);
  const ParametresLot& lot = parametres_lot();
  uint8_t* analyse = nullptr;
  if (s == KOB_OK) {
    // A batch without invoice still gets a zone of one byte: a memory zone is never empty.
    const uint64_t taille = std::max<uint64_t>(1, lot.usNbFactures * LG_ANALYSE_FACTURE);
    // Two invoices give 64 bytes. The zone starts zeroed and lives until the end of the batch
    // formatting.
    analyse = static_cast<uint8_t*>(allouer_zero(taille));
    if (analyse == nullptr) {
      tracer(MODULE, NIVEAU_ERREUR, "pucDonneesASigner NULL");
      s = KOB_ERR_MEMOIRE;
    } else {
      s = poursuivre(usLOTAnalyseFSE(lot.usNbFactures, taille, analyse), avertissement);
    }
  }
  PositionZData p{};
  uint64_t lg = 0;
  // Only the length is used, to size the output: six records of 128 bytes make 768, and the two
  // records added by the sizing bring the batch field to 1024.
  if (s == KOB_OK) s = usMANGetAdresseChamp(lot.uiGroupe_FAC, 1, 1, entree, &p, &lg);
  if (s == KOB_OK) s = poursuivre(usLOTMEFDataOut(lg, nullptr, 0, sortie, entree), avertissement);
  // The group must be one that the rows of the function code have created; the type script
  // therefore has to give a code and an FSE flag that agree.
  if (s == KOB_OK) s = usLOTSceller(*sortie, lot.bLotFSE ? GROUPE_LOT_FSE : GROUPE_LOT_DRE);
  s = statut_final(s, avertissement);
  liberer(analyse);
  zone.liberer();
  tracer(MODULE, NIVEAU_DEBUG, "usResultat = 0x%04x", s);
  trace("usFormaterLot << OUT");
  return s;
}

}  // namespace kob

extern "C" uint16_t KOB_FormaterLot(int16_t sNbZDataIn, uint8_t** TZDataIn,
                                    uint64_t* TTailleZoneIn, int16_t* psNbZDataOut,
                                    uint8_t** TZDataOut, uint64_t* TTailleZoneOut) {
  using namespace kob;
  const Statut statut = operation(
      NOM_OPERATION,
      [&] { usIARAZParametresSortieMulti(psNbZDataOut, TZDataOut, TTailleZoneOut); },
      [&]() -> Statut {
        // Outputs are checked before inputs, so a call wrong on both sides gets the output status.
        Statut s = usIAControleParametresSortieMulti(psNbZDataOut, TZDataOut, TTailleZoneOut);
        if (s == KOB_OK) s = usIAControleParametresEntreeMulti(sNbZDataIn, TZDataIn, TTailleZoneIn);
        if (s != KOB_OK) return s;
        // sortie points at the caller's own arrays, so blocks and sizes appear there directly;
        // only the count is a copy and has to be written back.
        ZData sortie{*psNbZDataOut, TZDataOut, TTailleZoneOut};
        s = usLOTFormaterLot(&sortie, ZData{1, TZDataIn, TTailleZoneIn});
        *psNbZDataOut = sortie.sNbZData;
        return s;
      });
  // Placed after the operation and not inside it, so it also runs when the arguments are refused
  // and no formatting took place.
  liberer_verrou();
  return statut;
}
