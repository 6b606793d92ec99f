#include "erreurs_kob.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "chaines.h"
#include "chemins.h"
#include "cp1252.h"
#include "fenetres_texte.h"
#include "fichiers_memoire.h"
#include "longueur_codee.h"
#include "profils.h"
#include "services_pont.h"
#include "tables_tab.h"
#include "zone_groupes.h"

using namespace thelvane::cp1252;

ErreurRetenueKOB ErreurRetenue;

namespace {

constexpr const char* kFichierErreurs = "Erreurs.par";
constexpr const char* kFichierErreursXml = "Erreurs.xml";
constexpr const char* kSectionErreur = "Erreur";
constexpr const char* kSectionSignalements = "Signalements";
constexpr const char* kSectionTransmission = "Transmission";
constexpr int32_t kDrapeauErreur = 0x08;
constexpr int32_t kDrapeauOuiNon = 0x20;
constexpr int32_t kDrapeauPremierDefaut = 0x40;
constexpr int32_t kDrapeauSecondDefaut = 0x80;
constexpr int32_t kReponseOui = 2;
constexpr int32_t kReponseNon = 3;
constexpr std::size_t kTailleMessageCode = 256;     // messages built from a status
constexpr std::size_t kMessageErreurMax = 511;      // Message of [Erreur]
constexpr std::size_t kMessageSignalementMax = 1023;
constexpr std::size_t kLigneTableMax = 1023;
constexpr std::size_t kTitreSuffixeMax = 248;       // longer titles get no "[Xnnnn]"
constexpr std::size_t kValeurChampMax = 28;

// The error context and the three texts of the field and group operations: process-wide,
// used on one thread at a time.
struct EtatErreurs {
  const uint8_t* zone = nullptr;
  uint64_t longueur = 0;
  std::string repere_champ;
  std::string valeur_champ;
  std::string repere_groupe;
};

EtatErreurs& etat() {
  static EtatErreurs e;
  return e;
}

bool parametre_oui(const char* cle) {
  return Ini_LireOuiNon(Ini_SectionParametres(), cle, 0, Chemin_ProfilPrincipal()) == 1;
}


// The errors file, private before anything is written into it: its messages name patients.
std::string chemin_erreurs() {
  std::string chemin = Chemin_FichierInterfaceTexte(kFichierErreurs);
  Ini_PreparerFichierPrive(chemin.c_str());
  return chemin;
}

// The file's changes reach the disk at once: host programs and the journal read it there.
void publier_erreurs(const std::string& chemin) {
  WritePrivateProfileString(nullptr, nullptr, nullptr, chemin.c_str());
  if (parametre_oui("FluxXML")) Pont_ConvertirParEnXML(chemin.c_str());
}

// A message as the file holds it: at most `maximum` bytes, CR and LF each written "\".
std::string message_sur_une_ligne(std::string_view message, std::size_t maximum) {
  std::string ligne(message.substr(0, maximum));
  for (char& c : ligne)
    if (c == '\r' || c == '\n') c = '\\';
  return ligne;
}

std::string code_erreur(char type, uint16_t statut) {
  char code[8];
  std::snprintf(code, sizeof code, "%c%4.4X", type, statut);
  return code;
}

std::optional<std::string> texte_table(uint16_t statut, const char* table) {
  char texte[kLigneTableMax + 1];
  if (LireTexteErreur(statut, table, texte, sizeof texte) == 0) return std::nullopt;
  return std::string(texte);
}

// ---------------------------------------------------------------------------------------------
// Bounded walk of a zone's groups and fields (a malformed stretch ends the walk).

namespace lc = thelvane::longueur_codee;

// The coded length at p, read by the application's rule; nullopt when it is malformed or runs
// past `fin`.
std::optional<lc::Lue> lire_longueur(const uint8_t* p, const uint8_t* fin) {
  if (p >= fin) return std::nullopt;
  return lc::lire({p, static_cast<std::size_t>(fin - p)}, 0, lc::LECTURE_APPLICATION);
}

struct ChampTrouve {
  uint16_t groupe;
  int32_t rang;  // in its group, from 1
  const uint8_t* donnees;
  uint64_t longueur;
};

struct GroupeTrouve {
  uint16_t id;
  const uint8_t* champs;
  const uint8_t* fin;
};

// Calls `f` with each well-formed group in order until it answers true.
template <typename F>
void parcourir_groupes(const uint8_t* zone, uint64_t longueur, F&& f) {
  if (zone == nullptr) return;
  const uint8_t* p = zone;
  const uint8_t* const fin = zone + longueur;
  while (fin - p >= 3) {
    const auto contenu = lire_longueur(p + 2, fin);
    if (!contenu) return;
    const uint8_t* champs = p + 2 + contenu->taille;
    if (static_cast<uint64_t>(fin - champs) < contenu->longueur) return;
    const GroupeTrouve g{KOB_Get_struct_id(p), champs, champs + contenu->longueur};
    if (f(g)) return;
    p = g.fin;
  }
}

std::optional<ChampTrouve> nieme_champ(const uint8_t* zone, uint64_t longueur, int32_t n) {
  std::optional<ChampTrouve> trouve;
  if (n < 1) return trouve;
  int32_t compte = 0;
  parcourir_groupes(zone, longueur, [&](const GroupeTrouve& g) {
    int32_t rang = 0;
    for (const uint8_t* c = g.champs; c < g.fin;) {
      const auto l = lire_longueur(c, g.fin);
      if (!l || static_cast<uint64_t>(g.fin - c) - l->taille < l->longueur) return true;
      ++rang;
      if (++compte == n) {
        trouve = ChampTrouve{g.id, rang, c + l->taille, l->longueur};
        return true;
      }
      c += l->taille + l->longueur;
    }
    return false;
  });
  return trouve;
}

std::string identifiant_groupe(uint16_t id) {
  char texte[8];
  std::snprintf(texte, sizeof texte, "%4.4d", id);
  return texte;
}

// ---------------------------------------------------------------------------------------------
// Messages of the statuses by range.

struct PlageStatut {
  uint16_t premier;
  uint16_t dernier;
  uint16_t base;
  const char* prefixe;
  const char* suite;  // a format taking n = status - base
};

const char* prefixe_parametre() { return "Erreur de paramètre d'entrée"_w1252.c_str(); }
const char* prefixe_donnee() { return "Erreur de donnée d'entrée"_w1252.c_str(); }

const PlageStatut* plage_de(uint16_t s) {
  static const PlageStatut plages[] = {
      {0x9000, 0x9FFF, 0x9000, prefixe_parametre(), " (champ %d)"},
      {0xA000, 0xA7FF, 0xA000, prefixe_parametre(), " (identificateur incorrect dans le groupe %d)"},
      {0xA800, 0xAFFF, 0xA800, prefixe_parametre(), " (nombre de champs incorrect dans le groupe %d)"},
      {0xB000, 0xBFFF, 0xB000, prefixe_parametre(), " (identificateur groupe %d)"},
      {0xE000, 0xE0FF, 0xE000, prefixe_donnee(), " (prestation %d)"},
      {0xE200, 0xE2FF, 0xE200, prefixe_donnee(), " (valeur du champ %d incohérente)"_w1252.c_str()},
      {0xF610, 0xF619, 0xF610,
       "Fichier inaccessible en lecture - inexistant ou pas le droit d'accès "_w1252.c_str(),
       " (n° %d)"_w1252.c_str()},
      {0xF620, 0xF629, 0xF620, "Version incompatible avec la DLL des KOB", " (n° %d)"_w1252.c_str()},
      {0xF630, 0xF639, 0xF630, "Erreur CRC", " (n° %d)"_w1252.c_str()},
      {0xF640, 0xF649, 0xF640, "Structure interne invalide", " (n° %d)"_w1252.c_str()},
      {0xF650, 0xF659, 0xF650, "Table absente du fichier", " (n° %d)"_w1252.c_str()},
      {0xF660, 0xF669, 0xF660, "Mauvais nom de fichier", " (n° %d)"_w1252.c_str()},
      {0xF900, 0xFAFF, 0xF900, prefixe_parametre(), " (groupe %d)"},
      {0xFD01, 0xFDFE, 0xFD00, prefixe_parametre(), " (ARL %d)"},
      {0xFE01, 0xFEFF, 0xFE00,
       "Interface Full PC/SC : attention, certains certificats de chiffrement ne sont plus "
       "valides (expirés)"_w1252.c_str(),
       " (%d)"},
  };
  for (const PlageStatut& p : plages)
    if (s >= p.premier && s <= p.dernier) return &p;
  return nullptr;
}

// The message of a status of a range, the error context naming the field or group.
std::string message_de_plage(const PlageStatut& p, uint16_t s) {
  const int n = s - p.base;
  char message[kTailleMessageCode];
  const EtatErreurs& e = etat();
  if (e.zone != nullptr && p.premier == 0x9000) {
    const std::string repere = KOB_Err_RepereChamp(e.zone, e.longueur, n);
    std::snprintf(message, sizeof message, "%s (champ %d) : %s [%s]", p.prefixe, n,
                  repere.c_str(), KOB_Err_ValeurChamp(e.zone, e.longueur, n));
  } else if (e.zone != nullptr && p.premier == 0xF900) {
    std::snprintf(message, sizeof message, "%s (groupe %d) : %s", p.prefixe, n,
                  KOB_Err_RepereGroupe(e.zone, e.longueur, n));
  } else {
    char suite[kTailleMessageCode];
    std::snprintf(suite, sizeof suite, p.suite, n);
    std::snprintf(message, sizeof message, "%s%s", p.prefixe, suite);
  }
  return message;
}

// A status of a framework without a range message: its table's text, else the built-in text.
int32_t rapporter_par_table(int64_t fenetre, char type, uint16_t s, const char* table,
                            const char* format, const char* titre) {
  std::string message;
  if (auto texte = texte_table(s, table)) {
    message = texte->substr(0, kTailleMessageCode - 1);
  } else {
    char defaut[kTailleMessageCode];
    std::snprintf(defaut, sizeof defaut, format, s);
    message = defaut;
  }
  return KOB_Err_MessageBox(fenetre, type, s, message.c_str(), titre, kDrapeauErreur);
}

// Kind P: the replacement text of table "ErreursP"; "[]" in it receives the (at most 3)
// characters between the first "[" and the first "]" of the message given.
std::string message_remplace(uint16_t s, const std::string& message) {
  auto texte = texte_table(s, "ErreursP");
  if (!texte) return message;
  const std::size_t crochets = texte->find("[]");
  if (crochets == std::string::npos) return *texte;
  const std::size_t ouvrant = message.find('[');
  const std::size_t fermant = message.find(']');
  if (ouvrant != std::string::npos && fermant != std::string::npos && fermant > ouvrant)
    texte->insert(crochets + 1, message.substr(ouvrant + 1, std::min<std::size_t>(fermant - ouvrant - 1, 3)));
  return *texte;
}

const char* table_commentaire(char type) {
  switch (type) {
    case 'P': return "ErreursC";
    case 'V': return "ErreursV";
    case 'R': return "ErreursR";
    case 'S': return "ErreursS";
    default: return nullptr;
  }
}

void ecrire_erreur(char type, uint16_t s, const char* titre, const std::string& message) {
  const std::string chemin = chemin_erreurs();
  const char* f = chemin.c_str();
  WritePrivateProfileString(kSectionErreur, "Code", s != 0 ? code_erreur(type, s).c_str() : nullptr,
                            f);
  WritePrivateProfileString(kSectionErreur, "Titre", titre, f);
  WritePrivateProfileString(kSectionErreur, "Message",
                            message_sur_une_ligne(message, kMessageErreurMax).c_str(), f);
  WritePrivateProfileString(kSectionErreur, "Commentaire", nullptr, f);
  if (s != 0) {
    if (const char* table = table_commentaire(type))
      if (auto commentaire = texte_table(s, table))
        WritePrivateProfileString(kSectionErreur, "Commentaire", commentaire->c_str(), f);
  }
  publier_erreurs(chemin);
  Pont_JournalEcrireFichier(f);
}

void enregistrer_signalement(const char* titre, const std::string& message) {
  const std::string chemin = chemin_erreurs();
  const char* f = chemin.c_str();
  const uint32_t n = GetPrivateProfileInt(kSectionSignalements, "Nombre", 0, f) + 1;
  const std::string rang = std::to_string(n);
  WritePrivateProfileString(kSectionSignalements, "Nombre", rang.c_str(), f);
  WritePrivateProfileString(kSectionSignalements, ("Titre_" + rang).c_str(), titre, f);
  WritePrivateProfileString(kSectionSignalements, ("Message_" + rang).c_str(),
                            message_sur_une_ligne(message, kMessageSignalementMax).c_str(), f);
  publier_erreurs(chemin);
}

bool commande_exterieure() {
  return (Pont_ModeKOB() & kModeKOBCommandeHote) != 0 || Pont_InteractionEnCours() != 0;
}

const char* ou_vide(const char* texte) { return texte != nullptr ? texte : ""; }

}  // namespace

void KOB_Err_Contexte(const uint8_t* zone, uint64_t longueur) {
  etat().zone = zone;
  etat().longueur = longueur;
}

int32_t KOB_Err_Code(int64_t fenetre, uint16_t statut) {
  if (const PlageStatut* p = plage_de(statut))
    return KOB_Err_MessageBox(fenetre, 'P', 0, message_de_plage(*p, statut).c_str(),
                              "Erreur KORUM-Orbile", kDrapeauErreur);
  return rapporter_par_table(fenetre, 'V', statut, "Erreurs",
                             "Erreur KORUM-Orbile n° %4.4X"_w1252.c_str(), "Erreur KORUM-Orbile");
}

int32_t KOB_Err_CodeVOD(int64_t fenetre, uint16_t statut) {
  return rapporter_par_table(fenetre, 'R', statut, "Erreurs", "Erreur VOD n° %4.4X"_w1252.c_str(),
                             "Erreur VOD");
}

int32_t KOB_Err_CodeZUV(int64_t fenetre, uint16_t statut) {
  return rapporter_par_table(fenetre, 'S', statut, "ErreursS", "Erreur ZUV n° %4.4X"_w1252.c_str(),
                             "Erreur ZUV");
}

int32_t KOB_Err_Message(int64_t fenetre, const char* message, const char* titre, int32_t drapeaux) {
  return KOB_Err_MessageBox(fenetre, 'P', 0, message, titre, drapeaux);
}

int32_t KOB_Err_MessageCode(int64_t fenetre, uint16_t statut, const char* message,
                            const char* titre, int32_t drapeaux) {
  return KOB_Err_MessageBox(fenetre, 'P', statut, message, titre, drapeaux);
}

int32_t KOB_Err_MessageVOD(int64_t fenetre, uint16_t statut, const char* message,
                           const char* titre, int32_t drapeaux) {
  return KOB_Err_MessageBox(fenetre, 'R', statut, message, titre, drapeaux);
}

int32_t KOB_Err_MessageBox(int64_t fenetre, char type, uint16_t statut, const char* message,
                           const char* titre, int32_t drapeaux) {
  KOB_Err_Contexte(nullptr, 0);
  const uint64_t mode = Pont_ModeKOB();
  const uint32_t interaction = Pont_InteractionEnCours();
  const bool exterieure = (mode & kModeKOBCommandeHote) != 0 || interaction != 0;
  char trace[160];
  std::snprintf(trace, sizeof trace, ">> KOB_Err_MessageBox : Mode_KOB=%" PRIx64
                ", Interact_en_cours=%u%s", mode, interaction, exterieure ? "" : "-->Affichage");
  Fen_AjouterChaine(Fen_Trace(), "\n\n");
  Fen_AjouterChaine(Fen_Trace(), trace);
  Pont_JournalEcrireDate("=", trace);

  // Only the first error of a host program's command is reported; the others are traced.
  if (ErreurRetenue.presente != 0) return 0;

  const std::string titre_donne = ou_vide(titre);
  std::string titre_affiche = titre_donne;
  if (statut != 0 && titre_donne.size() <= kTitreSuffixeMax)
    titre_affiche += " [" + code_erreur(type, statut) + "]";

  std::string texte = ou_vide(message);
  if (type == 'P' && statut != 0) texte = message_remplace(statut, texte);

  ecrire_erreur(type, statut, titre_donne.c_str(), texte);

  if (!exterieure)
    return Pont_BoiteMessage(fenetre, texte.c_str(), titre_affiche.c_str(), drapeaux);

  int32_t reponse = 0;
  char application_retour[1024];
  GetPrivateProfileString(Ini_SectionParametres(), "Application_retour", "", application_retour,
                          sizeof application_retour, Chemin_ProfilPrincipal());
  const bool retour_present = application_retour[0] != '\0' && FichierExiste(application_retour);
  if (Pont_FenetreRetour() == 0 && !parametre_oui("Capture_Erreurs") && !retour_present)
    reponse = Pont_BoiteMessage(fenetre, texte.c_str(), titre_affiche.c_str(), drapeaux);
  if ((mode & kModeKOBCommandeHote) != 0) {
    Pont_DefinirModeKOB(1);
    Chaine_CopierZ(ErreurRetenue.message, sizeof ErreurRetenue.message, texte.data(), texte.size());
    ErreurRetenue.presente = 1;
    ErreurRetenue.mode_kob = mode;
  }
  return reponse;
}

int32_t LireTexteErreur(uint16_t statut, const char* table, char* texte, uint64_t taille) {
  const char* tables = RepertoireCharge_Lire("Tables");
  if (table == nullptr || tables == nullptr || !RepertoireExiste(tables)) return 0;
  std::ifstream fichier(std::string(tables) + "/" + table + ".tab", std::ios::binary);
  if (!fichier) return 0;
  char cle[8];
  std::snprintf(cle, sizeof cle, "%4.4X", statut);
  const std::string_view attendue(cle);
  std::string ligne;
  while (std::getline(fichier, ligne)) {
    if (ligne.size() > kLigneTableMax) ligne.resize(kLigneTableMax);
    if (!ligne.empty() && ligne.back() == '\r') ligne.pop_back();
    const std::size_t virgule = ligne.find(',');
    if (std::string_view(ligne).substr(0, virgule) != attendue) continue;
    const std::string reste = virgule == std::string::npos ? "" : ligne.substr(virgule + 1);
    if (texte != nullptr && taille > 0) Chaine_CopierZ(texte, taille, reste.data(), reste.size());
    return 1;
  }
  return 0;
}

void EcrireErreurTransmission(const char* code) {
  const char* c = ou_vide(code);
  char message[128] = {};
  if (Table_Lire(c, std::strlen(c), 1, "ErrSMTP", message, sizeof message) != 1 ||
      message[0] == '\0')
    Chaine_CopierSiPlace(message, sizeof message, "Erreur non répertoriée"_w1252.c_str());
  const std::string chemin = chemin_erreurs();
  WritePrivateProfileString(kSectionTransmission, "Code", c, chemin.c_str());
  WritePrivateProfileString(kSectionTransmission, "Message", message, chemin.c_str());
  publier_erreurs(chemin);
}

void EffacerErreurs() {
  const std::string chemin = Chemin_FichierInterfaceTexte(kFichierErreurs);
  // The profile layer may hold the file: its text goes with the file, so that the next record
  // does not bring back the deleted ones; nothing is read or written only to be removed.
  Ini_Supprimer(chemin.c_str());
  if (parametre_oui("FluxXML")) std::remove(Chemin_FichierInterfaceTexte(kFichierErreursXml).c_str());
}

void ErreursKOB_CapturerSignalement(int64_t fenetre, const char* message, const char* titre,
                                    int32_t drapeaux, int32_t afficher) {
  if (afficher != 0 && (!commande_exterieure() || !parametre_oui("Capture_Signalements")))
    Pont_BoiteMessage(fenetre, ou_vide(message), ou_vide(titre), drapeaux);
  enregistrer_signalement(ou_vide(titre), ou_vide(message));
}

int32_t CapturerQuestion(int64_t fenetre, const char* message, const char* titre,
                         int32_t drapeaux, int32_t afficher) {
  int32_t reponse;
  if (afficher != 0)
    reponse = Pont_BoiteMessage(fenetre, ou_vide(message), ou_vide(titre), drapeaux | kDrapeauOuiNon);
  else if ((drapeaux & kDrapeauPremierDefaut) != 0)
    reponse = kReponseOui;
  else if ((drapeaux & kDrapeauSecondDefaut) != 0)
    reponse = kReponseNon;
  else
    reponse = kReponseOui;
  enregistrer_signalement(ou_vide(titre),
                          std::string(ou_vide(message)) + (reponse == kReponseOui ? " -> Oui" : " -> Non"));
  return reponse;
}

void ErreursKOB_Installer() {
  // Installing replaces every service: the ones installed are taken back, the capture changed.
  ServicesPont installes = Pont_DefinirServices(ServicesPont{});
  installes.capturer_signalement = ErreursKOB_CapturerSignalement;
  Pont_DefinirServices(installes);
}

const char* KOB_Err_RepereChamp(const uint8_t* zone, uint64_t longueur, int32_t n) {
  std::string& texte = etat().repere_champ;
  texte.clear();
  if (const auto champ = nieme_champ(zone, longueur, n))
    texte = identifiant_groupe(champ->groupe) + "-" + std::to_string(champ->rang);
  return texte.c_str();
}

const char* KOB_Err_ValeurChamp(const uint8_t* zone, uint64_t longueur, int32_t n) {
  std::string& texte = etat().valeur_champ;
  texte.clear();
  if (const auto champ = nieme_champ(zone, longueur, n)) {
    const auto* debut = reinterpret_cast<const char*>(champ->donnees);
    if (champ->longueur > kValeurChampMax)
      texte.assign(debut, kValeurChampMax).append("...");
    else
      texte.assign(debut, champ->longueur);
  }
  return texte.c_str();
}

const char* KOB_Err_RepereGroupe(const uint8_t* zone, uint64_t longueur, int32_t n) {
  std::string& texte = etat().repere_groupe;
  texte.clear();
  int32_t compte = 0;
  if (n >= 1)
    parcourir_groupes(zone, longueur, [&](const GroupeTrouve& g) {
      if (++compte != n) return false;
      texte = identifiant_groupe(g.id);
      return true;
    });
  return texte.c_str();
}

void ErreursKOB_ReinitialiserPourTests() {
  ErreurRetenue = ErreurRetenueKOB{};
  KOB_Err_Contexte(nullptr, 0);
}
