/*
 * Translates the host's interaction letters into flag bits, the bits into a command number, and
 * the bits back into a letter. Two entry points then handle letters that sit at the head of
 * szParam_KOB: each takes the first character off the parameter and chooses by it a command or a
 * function. Sub-commands run at once through PosterMessage in mode 1 and are then answered with
 * KOB_Retour, except 'F' and 'L', which are posted in mode 2 without an answer from here.
 * Mode_KOB, szParam_KOB and LettreSousCommande are shared state, so the letter must be taken
 * before the rest of the parameter is read.
 */
#include "mode_commande.h"

#include <cstdio>
#include <cstring>

#include "chemins.h"
#include "coquille.h"
#include "commande.h"
#include "cp1252.h"
#include "cellules_table.h"
#include "erreurs_kob.h"
#include "export_ccam.h"
#include "fonctions_commande.h"
#include "lecteurs_pcsc.h"
#include "messages_postes.h"
#include "ressources.h"
#include "retour.h"
#include "services_commande.h"

using namespace thelvane::cp1252;

// Set each time a letter is taken off the parameter, and left in place after the command ends. It
// is 0 when the parameter was empty.
char LettreSousCommande = 0;

namespace {

constexpr int32_t kDrapeauErreur = 0x08;
// Built-in edition option that the letters 'A' and 'E' need.
constexpr int32_t kOptionInteractionsEtendues = 9;
constexpr uint64_t kBitSousCommandes = 0x100000;
// The interaction flag that the letter '§' sets, cleared by each function before it answers.
constexpr uint64_t kBitInteraction = 0x200000;

// A letter and the flags it stands for. The letter is an unsigned code page 1252 byte, so values
// above 0x7F such as 0xA7 compare correctly.
struct LettreBits {
  uint8_t lettre;
  uint32_t bits;
};

// Some letters combine the bits of others: '2' (0x600) is '1' and 'R' together, and 'E' (0x780)
// joins those of 'L', 'F', '1' and 'R'. The closing {0, 0} is a real entry: letter 0 adds nothing
// and keeps the flags, whereas a letter not in the table makes CodeInteraction return 0.
// Combinations added here also need their place in LettreInteraction, which tests the bits in a
// fixed order.
constexpr LettreBits kLettres[] = {
    {'#', 0x20000000}, {'$', 0x4000000}, {'%', 0x40000000}, {'1', 0x200},
    {'2', 0x600},      {'=', 0x40},      {'?', 0x1000000},  {'@', 0x50},
    {'A', 0x70},       {'B', 0x8000},    {'C', 0x100000},   {'E', 0x780},
    {'F', 0x100},      {'G', 0x400000},  {'H', 0x20000},    {'I', 0x40000},
    {'J', 0x20800000}, {'K', 0x80000},   {'L', 0x80},       {'M', 0x4800000},
    {'N', 0x10000000}, {'O', 0x2000000}, {'P', 0x2},        {'Q', 0x80000000},
    {'R', 0x400},      {'S', 0x8000000}, {'T', 0x10000},    {'U', 0x4000},
    {'V', 0x4},        {'W', 0xC},       {'X', 0x800},      {'Y', 0x1000},
    {'Z', 0x2000},     {'~', 0x10},      {0xA7, 0x200000},  {0, 0},
};

// One flag and its command. The order of the table decides for letters that set several bits: '@'
// sets 0x50, and 0x10 comes before 0x40, so it gives 61 and not 64; 'E' (0x780) gives 67 through
// 0x80.
struct BitCommande {
  uint32_t bit;
  int32_t commande;
};

// The first bit found, in this order, chooses the command.
constexpr BitCommande kCommandesParBit[] = {
    {0x2, 42},        {0x4, 45},        {0x80000, 87},    {0x8000000, 49},  {0x1000000, 88},
    {0x10, 61},       {0x40, 64},       {0x80, 67},       {0x100, 68},      {0x10000, 69},
    {0x10000000, 70}, {0x4000, 80},     {0x8000, 300},    {0x20000, 100},   {0x40000, 104},
    {0x100000, 11},   {0x200000, 12},   {0x400000, 33},   {0x2000000, 40},  {0x4000000, 111},
    {0x20000000, 119}, {0x40000000, 122},
};

struct LettreCommande {
  uint8_t lettre;
  int32_t commande;  // 0: the answer only
};

// IDM_COMMANDES, one letter: the command run at once inside this one.
constexpr LettreCommande kSousCommandes[] = {
    {'P', 0},    {'Q', 35},   {'R', 58},   {'T', 27},   {'S', 156},  {'M', 155},
    {0xA3, 158}, {'V', 55},   {'<', 159},  {'W', 56},   {'8', 37},   {'#', 983},
    {'9', 38},   {'$', 186},  {0xE7, 931}, {'0', 22},   {'1', 33},   {'2', 36},
    {'3', 34},   {'4', 126},  {'5', 125},  {'6', 9126}, {'7', 54},   {0xA7, 834},
    {0xB5, 734}, {0xE0, 116}, {0xE8, 115}, {0xE9, 114}, {0xEA, 112}, {0xEE, 118},
    {0xF9, 117}, {'@', 9141}, {'A', 62},   {'C', 49},   {'D', 32},   {'E', 9122},
    {'H', 60},   {'I', 113},  {'J', 57},   {'K', 39},   {'N', 52},   {'O', 48},
};

struct SecondeLettre {
  uint8_t premiere;
  uint8_t seconde;
  int32_t commande;
};

// IDM_COMMANDES, two letters: the second character chooses the command.
constexpr SecondeLettre kSousCommandesDoubles[] = {
    {'*', '1', 132}, {'*', '2', 133}, {'*', '3', 134}, {'*', '4', 135}, {'*', '5', 136},
    {'*', '6', 137}, {'*', '7', 138}, {'!', '1', 120}, {'!', '2', 121}, {'!', '3', 129},
    {'X', 'E', 97},  {'X', 'F', 312}, {'X', 'I', 98},  {'X', 'M', 313}, {'X', 'P', 149},
    {'X', 'V', 311}, {'X', '2', 897}, {'X', '3', 898}, {'X', 'A', 998}, {'~', 'A', 404},
    {'~', 'B', 408}, {'~', 'C', 9408}, {'~', 'D', 406}, {'~', 'E', 8409}, {'~', 'F', 7400},
    {'~', 'H', 401}, {'~', 'I', 403}, {'~', 'K', 426}, {'~', 'L', 405}, {'~', 'M', 402},
    {'~', 'N', 9400}, {'~', 'P', 9406}, {'~', 'Q', 9405}, {'~', 'R', 420}, {'~', 'S', 8400},
    {'~', 'T', 422}, {'~', 'U', 409}, {'~', 'V', 425}, {'Y', 'A', 601}, {'Y', 'D', 611},
    {'Y', 'E', 602}, {'Y', 'H', 606}, {'Y', 'L', 603}, {'Y', 'P', 608}, {'Z', 'A', 507},
    {'Z', 'I', 508}, {'Z', 'L', 531}, {'Z', 'S', 510}, {'Z', 'W', 511}, {'Z', 'X', 509},
};

// Must list the same first characters as kSousCommandesDoubles: a pair whose first character is
// missing here would not be looked up in that table.
constexpr bool a_seconde_lettre(uint8_t lettre) {
  return lettre == '*' || lettre == '!' || lettre == 'X' || lettre == '~' || lettre == 'Y' ||
         lettre == 'Z';
}

// 'F' (invoice template) and 'L' post in mode 2 and give no answer of their own.
int32_t commande_differee(uint8_t lettre, uint8_t seconde) {
  // The second character is only looked at, not removed, so it is still in the parameter when the
  // posted command runs. After 'F', anything but 'S', 'P' or 'H', including an empty rest, gives
  // 172.
  if (lettre == 'L') return 176;
  if (lettre != 'F') return 0;
  switch (seconde) {
    case 'S': return 183;
    case 'P': return 182;
    case 'H': return 173;
    default: return 172;
  }
}

// Keeps the first character of the parameter as the sub-command letter and shifts the
// parameter left by one.
uint8_t prendre_lettre() {
  // Read as unsigned so that accented letters match the table entries above 0x7F.
  const auto lettre = static_cast<uint8_t>(szParam_KOB[0]);
  LettreSousCommande = static_cast<char>(lettre);
  // The count is the old length, which from the second character on takes in the terminating null:
  // "XE1" moves "E1" and its null, three bytes. An empty parameter is left as it is.
  if (lettre != 0)
    std::memmove(szParam_KOB, szParam_KOB + 1, strnlen(szParam_KOB, kTailleParamKOB));
  return lettre;
}

// The report text, formatted in at most 128 characters.
constexpr std::size_t kTailleRapport = 128;

// The parentheses show the request again with its leading 'C': for the parameter "kab" the letter
// is k, the rest "ab", and the text shows (Ckab).
void sous_commande_inconnue(int64_t fenetre, uint8_t lettre) {
  char texte[kTailleRapport + kTailleParamKOB];
  std::snprintf(texte, sizeof texte, "Sous-commande %c (%c%c%s) non reconnue", lettre, 'C', lettre,
                szParam_KOB);
  // The buffer has room for the whole parameter; the text is cut afterwards to 127 characters and
  // the null.
  texte[kTailleRapport - 1] = '\0';
  KOB_Err_Message(fenetre, texte, "Erreur au lancement de commande", kDrapeauErreur);
}

// Here the second character is still at the head of szParam_KOB, so "Xq" is shown as (CXq) without
// adding it again.
void seconde_lettre_inconnue(int64_t fenetre, uint8_t lettre, uint8_t seconde) {
  char texte[kTailleRapport + kTailleParamKOB];
  std::snprintf(texte, sizeof texte, "Sous-commande %c de sous-commande %c (%c%c%s) non reconnue",
                seconde, lettre, 'C', lettre, szParam_KOB);
  texte[kTailleRapport - 1] = '\0';
  KOB_Err_Message(fenetre, texte, "Erreur au lancement de commande", kDrapeauErreur);
}

// The command the sub-command runs at once, for SousCommande_EnCours.
int32_t sous_commande_en_cours = 0;

// Runs the host's command at once (mode 1), known as the host's request while it runs.
void executer_demandee(int64_t fenetre, int32_t commande) {
  // The previous value is put back rather than 0, so that a sub-command started inside another
  // leaves the outer one's number in place when it ends.
  const int32_t avant = sous_commande_en_cours;
  sous_commande_en_cours = commande;
  PosterMessage(fenetre, commande, 1);
  sous_commande_en_cours = avant;
}

void repondre(int64_t fenetre, uint8_t lettre, uint64_t bit) {
  ArretDemande();
  // The flag is cleared before the answer goes out. The answer carries szParam_KOB as it stands
  // now, after the command has run, not a copy taken before it.
  Mode_KOB &= ~bit;
  KOB_Retour(fenetre, lettre, szParam_KOB, Chemin_ProfilPrincipal());
}

}  // namespace

// Adds the letter's bits to the flags given. There are two different failures: 'A' or 'E' without
// the built-in option reports an error and returns the flags unchanged, while an unknown letter
// returns 0 and so drops the flags already set.
uint64_t CodeInteraction(int64_t fenetre, int32_t lettre, uint64_t drapeaux) {
  // Brings a letter passed as a negative char back to its byte: -89, as LettreInteraction returns
  // it, becomes 0xA7.
  const auto l = static_cast<uint8_t>(lettre);
  if ((l == 'A' || l == 'E') && Ressource_Existe(kOptionInteractionsEtendues) == 0) {
    KOB_Err_Message(fenetre, "Interaction non reconnue", "Erreur au lancement", kDrapeauErreur);
    return drapeaux;
  }
  for (const LettreBits& e : kLettres)
    if (e.lettre == l) return drapeaux | e.bits;
  return 0;
}

// The command for a set of flags, 0 when none applies. The single-bit table goes first; the lower
// bits that combine are examined only when nothing there matched.
int32_t CommandeDepuisInteraction(uint32_t drapeaux) {
  for (const BitCommande& e : kCommandesParBit)
    if ((drapeaux & e.bit) != 0) return e.commande;
  // Bits 0x200 and 0x400 each have a command, 90 and 91, and a third one, 92, when both are set.
  // The pair must be tested first: letter '2' (0x600) would otherwise give 90.
  const bool emission = (drapeaux & 0x200) != 0;
  const bool reception = (drapeaux & 0x400) != 0;
  if (emission && reception) return 92;
  if (emission) return 90;
  if (reception) return 91;
  if ((drapeaux & 0x800) != 0) return 93;
  if ((drapeaux & 0x1000) != 0) return 94;
  if ((drapeaux & 0x2000) != 0) return 95;
  return 0;
}

void ExecuterInteraction(int64_t fenetre, int32_t drapeaux) {
  // Bit 31, set by the letter 'Q', makes the signed value negative. It is tested before the
  // lookup, so it wins over any other flag.
  if (drapeaux < 0) {
    QuitterApplication(fenetre);
  } else if (const int32_t commande = CommandeDepuisInteraction(static_cast<uint32_t>(drapeaux));
             commande != 0) {
    PosterMessage(fenetre, commande, 2);
  }
  // Reached on every path, even when no command matched the flags.
  TraiterMessagesPostes();
}

// The reverse of CodeInteraction. Letters that share bits are told apart by the order of the
// tests, so moving one can change the result; 0 means that no letter fits.
int32_t LettreInteraction(uint32_t d) {
  auto a = [d](uint32_t bit) { return (d & bit) != 0; };
  if (static_cast<int32_t>(d) < 0) return 'Q';
  if (a(0x2)) return 'P';
  // 'W' is 0xC and includes the 0x4 of 'V', so its own bit 0x8 has to be tested first.
  if (a(0x8)) return 'W';
  if (a(0x4)) return 'V';
  if (a(0x80000)) return 'K';
  if (a(0x8000000)) return 'S';
  if (a(0x1000000)) return '?';
  // Three letters share 0x40: with 0x20 it is 'A', with 0x10 alone beside it '@', by itself '='.
  // 0x10 without 0x40 is '~'.
  if (a(0x20) && a(0x40)) return 'A';
  if (a(0x40)) return a(0x10) ? '@' : '=';
  if (a(0x10)) return '~';
  constexpr LettreBits kSimples[] = {{'U', 0x4000},   {'B', 0x8000},   {'H', 0x20000},
                                     {'I', 0x40000},  {'C', 0x100000}, {0xA7, 0x200000},
                                     {'G', 0x400000}, {'O', 0x2000000}};
  for (const LettreBits& e : kSimples)
    if (a(e.bits)) return static_cast<int8_t>(e.lettre);
  // Bit 0x800000 has no letter of its own here; it turns '$' into 'M' and '#' into 'J'.
  if (a(0x4000000)) return a(0x800000) ? 'M' : '$';
  if (a(0x20000000)) return a(0x800000) ? 'J' : '#';
  if (a(0x40000000)) return '%';
  // Isolates the four bits 0x80 to 0x400. All four give 'E' and 0x100 alone gives 'F'. A mix such
  // as 0x300 falls through to the tests below and gives '1'.
  const uint32_t lots = d & 0x780;
  if (lots == 0x780) return 'E';
  if (lots == 0x100) return 'F';
  if (a(0x80) && !a(0x200) && !a(0x400)) return 'L';
  if (a(0x200)) return a(0x400) ? '2' : '1';
  if (a(0x400)) return 'R';
  if (a(0x10000)) return 'T';
  if (a(0x10000000)) return 'N';
  if (a(0x800)) return 'X';
  if (a(0x1000)) return 'Y';
  if (a(0x2000)) return 'Z';
  return 0;
}

// Looks a sub-command up without running it. 0 covers two cases: an unknown letter, and a known
// one such as 'P' that has an answer but no command. The second character matters only for the
// two-letter families and after 'F'.
int32_t SousCommande_Commande(uint8_t lettre, uint8_t seconde) {
  if (a_seconde_lettre(lettre)) {
    for (const SecondeLettre& e : kSousCommandesDoubles)
      if (e.premiere == lettre && e.seconde == seconde) return e.commande;
    return 0;
  }
  if (const int32_t differee = commande_differee(lettre, seconde); differee != 0) return differee;
  for (const LettreCommande& e : kSousCommandes)
    if (e.lettre == lettre) return e.commande;
  return 0;
}

// The command that replaces `commande` when an option letter follows it. Host mode and the
// command's own interaction flag must both be set: command 40 with 0x2000000 and 'L' gives 309,
// and without the flag 0.
int32_t OptionLettre_Commande(int32_t commande, uint64_t mode, uint8_t lettre) {
  struct Option {
    int32_t commande;
    uint64_t bit;
    uint8_t lettre;
    int32_t posee;
  };
  static constexpr Option kOptions[] = {
      {40, 0x2000000, 'L', 309},   {40, 0x2000000, 'D', 89},    {80, 0x4000, 'P', 81},
      {80, 0x4000, 'B', 82},       {111, 0x4000000, 'B', 119},  {111, 0x4000000, 'C', 139},
      {111, 0x4000000, 'L', 9119}, {122, 0x40000000, 'A', 9123}, {122, 0x40000000, 'D', 124},
      {122, 0x40000000, 'E', 174}, {122, 0x40000000, 'G', 123}, {122, 0x40000000, 'P', 84},
      {122, 0x40000000, 'R', 85},  {122, 0x40000000, 'X', 985},
  };
  if ((mode & kModeCommandeHote) == 0) return 0;
  for (const Option& o : kOptions)
    if (o.commande == commande && (mode & o.bit) != 0 && o.lettre == lettre) return o.posee;
  return 0;
}

// 0 outside a sub-command run by executer_demandee.
int32_t SousCommande_EnCours() { return sous_commande_en_cours; }

void Commande_SousCommandes(int64_t fenetre, int32_t) {
  const uint8_t lettre = prendre_lettre();
  const bool mode_commande = (Mode_KOB & kModeCommandeHote) != 0;
  // Read after the first letter has been shifted out, so this is the host's second character, or 0
  // when there is none. It stays in the parameter: with "XE1", command 97 runs while szParam_KOB
  // holds "E1".
  const auto seconde = static_cast<uint8_t>(szParam_KOB[0]);


  if (mode_commande && (lettre == 'F' || lettre == 'L')) {
    // Posted rather than run, so nothing is answered here and the sub-command flag stays set on
    // return.
    PosterMessage(fenetre, commande_differee(lettre, seconde), 2);
    return;
  }
  if (mode_commande && lettre == 'G') {
    // The reader-access manager's channel and PAD from the parameter: no command runs, the
    // answer follows (a refused option is a kept error).
    Option_CanalPAD(fenetre, szParam_KOB);
    repondre(fenetre, lettre, kBitSousCommandes);
    return;
  }
  if (mode_commande && a_seconde_lettre(lettre)) {
    const int32_t commande = SousCommande_Commande(lettre, seconde);
    // In these families 0 can only mean an unknown pair, as no entry of the two-letter table has
    // command 0. Nothing is run or answered then; only the error is reported.
    if (commande == 0) {
      seconde_lettre_inconnue(fenetre, lettre, seconde);
      return;
    }
    executer_demandee(fenetre, commande);
    repondre(fenetre, lettre, kBitSousCommandes);
    return;
  }
  // Stays null outside host mode, which sends every letter to the unknown sub-command report.
  const LettreCommande* trouvee = nullptr;
  if (mode_commande)
    for (const LettreCommande& e : kSousCommandes)
      if (e.lettre == lettre) trouvee = &e;
  if (trouvee == nullptr) {
    sous_commande_inconnue(fenetre, lettre);
    return;
  }
  // 'P' is in the table with command 0: nothing runs and the answer alone is sent.
  if (trouvee->commande != 0) executer_demandee(fenetre, trouvee->commande);
  repondre(fenetre, lettre, kBitSousCommandes);
}

void Commande_Fonctions(int64_t fenetre, int32_t) {
  // The letter is taken before the mode is checked, so the parameter has lost its first character
  // even when the call is refused.
  const uint8_t lettre = prendre_lettre();
  const bool mode_commande = (Mode_KOB & kModeCommandeHote) != 0;
  if (!mode_commande) {
    KOB_Err_Message(fenetre, "Sous-commande non reconnue", "Erreur au lancement", kDrapeauErreur);
    return;
  }
  switch (lettre) {
    case 'S':
      // This function works on the prepared invoice zone, so an empty one is refused with a panel
      // text and an error.
      if (ZoneFacture.utilise == 0) {
        AfficherChampPanneau(fenetre, 3, "Il faut préparer des actes"_w1252.c_str());
        KOB_Err_Message(fenetre, "Aucun acte défini - propriétés PdS non déterminées"_w1252.c_str(),
                        "Propriétés du parcours de soins"_w1252.c_str(), kDrapeauErreur);
        return;
      }
      KOB_Fonction_PdS(fenetre, ZoneFacture.donnees, ZoneFacture.utilise);
      return;
    case 'C':
      KOB_Fonction_CCAM(fenetre, szParam_KOB);
      return;
    case 'F':
      KOB_Fonction_CCAMFiltre(fenetre, szParam_KOB);
      return;
    case 'E':
      KOB_Fonction_Exoneration(fenetre, szParam_KOB);
      return;
    case 'U':
      // The beneficiary tests read the card's rights zone (groups 101 to 113), not the patient
      // record converted from it.
      KOB_Fonction_CMUAME(fenetre, szParam_KOB, ZoneDroitsPatient.donnees,
                          ZoneDroitsPatient.utilise);
      return;
    case 'A':
      KOB_Fonction_Actes(fenetre, szParam_KOB);
      return;
    case 'B':
      // The export takes no parameter and does not answer by itself, so the flag is cleared and an
      // empty answer sent here, in that order.
      CCAM_ExporterTable(Cellule_DossierTables("Tables").c_str());
      Mode_KOB &= ~kBitInteraction;
      KOB_Retour(fenetre, 'B', "", Chemin_ProfilPrincipal());
      return;
    case 'I':
      KOB_Err_Message(fenetre, "Calcul INS-C non encore implémenté"_w1252.c_str(), "Erreur",
                      kDrapeauErreur);
      return;
    default:
      KOB_Err_Message(fenetre, "Sous-commande non reconnue", "Erreur au lancement",
                      kDrapeauErreur);
      return;
  }
}
