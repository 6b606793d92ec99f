#include "definition_praticien.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "appels_kob.h"
#include "chargement_frameworks.h"
#include "chaines.h"
#include "chemins.h"
#include "cles_numeros.h"
#include "commande.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "dialogue.h"
#include "erreurs_kob.h"
#include "flux_xml.h"
#include "profils.h"
#include "specialites.h"
#include "tables_tab.h"
#include "zone_groupes.h"

using thelvane::cp1252::operator""_w1252;

namespace {

constexpr int32_t kDrapeauErreur = 0x08;
constexpr uint64_t kBitPraticien = 0x2;  // the practitioner flag of the command mode ('P')
constexpr uint64_t kTailleZone = 16384;
constexpr int32_t kGroupeTitulaire = 1;
constexpr int32_t kGroupeSituation = 2;

const char* profil() { return Chemin_ProfilPrincipal(); }

// A key of [section] of the file, accented then plain over it.
std::string lire(const char* fichier, const char* section, const char* accentuee,
                 const char* simple, const std::string& defaut = {}, uint32_t taille = 32) {
  std::string v = Ini_LireCle(section, accentuee, defaut.c_str(), fichier, taille);
  if (simple != nullptr) v = Ini_LireCle(section, simple, v.c_str(), fichier, taille);
  return v;
}

std::string filtre(std::string s) {
  if (!s.empty()) FiltrerChampMajuscule(s.data(), s.size());
  return s;
}

std::string deux_chiffres(int32_t v) {
  char t[16];
  std::snprintf(t, sizeof t, "%02d", v);
  return t;
}

bool luhn(const std::string& numero, const std::string& cle) {
  return CleLuhn_Verifier(numero.c_str(), static_cast<int32_t>(numero.size()), cle.c_str(),
                          static_cast<int32_t>(cle.size())) != 0;
}

// The values of a dialog as its validation callback received them: the model is cleared when
// the dialog ends.
struct Valeurs {
  std::vector<std::string> textes;
  std::vector<int32_t> entiers;
  std::vector<int32_t> cases;
  std::string refus;
};
Valeurs& valeurs() {
  static Valeurs v;
  return v;
}
void garder(int32_t t_declare, char** t, int32_t tn, int32_t b_declare, const int32_t* b,
            int32_t bn, int32_t i_declare, const int32_t* i, int32_t in) {
  Valeurs& v = valeurs();
  v = Valeurs{};
  for (int32_t k = 0; t_declare != 0 && t != nullptr && k < tn; ++k)
    v.textes.emplace_back(t[k] != nullptr ? t[k] : "");
  for (int32_t k = 0; b_declare != 0 && b != nullptr && k < bn; ++k) v.cases.push_back(b[k]);
  for (int32_t k = 0; i_declare != 0 && i != nullptr && k < in; ++k) v.entiers.push_back(i[k]);
}
std::string texte_valeur(const Valeurs& v, std::size_t i) {
  return i < v.textes.size() ? v.textes[i] : std::string();
}
int32_t entier_valeur(const Valeurs& v, std::size_t i) {
  return i < v.entiers.size() ? v.entiers[i] : 0;
}

template <Dlg_FonctionValidation Controle>
int32_t garder_puis(int64_t f, int32_t td, char** t, int32_t tn, int32_t bd, int32_t* b,
                    int32_t bn, int32_t id, int32_t* i, int32_t in, int32_t nd, double* n,
                    int32_t nn, int32_t dd, int64_t* d, int32_t dn) {
  garder(td, t, tn, bd, b, bn, id, i, in);
  const int32_t accepte = Controle(f, td, t, tn, bd, b, bn, id, i, in, nd, n, nn, dd, d, dn);
  if (accepte == 0 && Dlg_LireMessageRefus() != nullptr) valeurs().refus = Dlg_LireMessageRefus();
  return accepte;
}

int32_t refuser(int64_t fenetre, const char* message, const char* titre) {
  Dlg_MessageRefus(fenetre, message, titre, kDrapeauErreur);
  return 0;
}

// An integer field from a key's text: shown when it converts, else empty and marked invalid;
// its check in every case.
void entier_depuis(int32_t i, const std::string& texte, Dlg_FonctionControle controle) {
  std::string t = texte;
  int32_t v = 0;
  if (ChaineZVersEntierCourt(t.data(), &v) == 0)
    Dlg_Entier(i, v, 0);
  else
    Dlg_EntierValide(i, 0);
  Dlg_EntierControle(i, controle);
}

void libelle(int32_t i, const char* texte, int32_t x, int32_t y, int32_t l, int32_t h) {
  Dlg_Texte(i, texte);
  Dlg_TextePosition(i, x, y, l, h);
}


void signaler_premier_invalide(int64_t fenetre, std::span<const ChampControle> ordre,
                               const char* titre) {
  KOB_Err_Message(fenetre, PremierChampInvalide(ordre), titre, kDrapeauErreur);
}

void signaler_refus(int64_t fenetre, const char* titre) {
  const std::string refus = valeurs().refus;
  if (!refus.empty()) KOB_Err_Message(fenetre, refus.c_str(), titre, kDrapeauErreur);
}

}  // namespace

std::string SourceFluxPS(bool parametre_h) {
  if ((Mode_KOB & kBitPraticien) == 0) return profil();
  if (Ini_LireOuiNon(Ini_SectionParametres(), "FluxXML", 0, profil()) != 0) {
    const std::string xml = Chemin_FichierInterfaceTexte("PS.xml");
    if (ConvertirXMLEnPar(xml.c_str()) != 0) ::unlink(xml.c_str());
  }
  if (!Chemin_InterfaceExiste("PS.par")) {
    Mode_KOB &= ~kBitPraticien;
    return profil();
  }
  if (parametre_h && szParam_KOB[0] == '\0') std::snprintf(szParam_KOB, kTailleParamKOB, "H");
  return Chemin_FichierInterfaceTexte("PS.par");
}

const char* PremierChampInvalide(std::span<const ChampControle> ordre) {
  for (const ChampControle& c : ordre) {
    const bool valide = c.sorte == 'T' ? Dlg_EstSaisieValide(c.indice) != 0
                                       : Dlg_EstEntierValide(c.indice) != 0;
    if (!valide) return c.message;
  }
  return "Erreur de saisie";
}

std::string LibelleSpecialite(int32_t code) {
  char t[256] = {};
  if (Table_LireCode(code, 1, "Special", t, sizeof t) == 0) return {};
  return t;
}

// -------------------------------------------------------------------------------------------
// "Définition d'un praticien".

int32_t ControlerSaisiePraticien(int64_t fenetre, int32_t, char** t, int32_t t_nombre, int32_t,
                                 int32_t*, int32_t, int32_t, int32_t* e, int32_t e_nombre,
                                 int32_t, double*, int32_t, int32_t, int64_t*, int32_t) {
  const auto txt = [&](int32_t i) {
    return i < t_nombre && t != nullptr && t[i] != nullptr ? std::string(t[i]) : std::string();
  };
  const auto ent = [&](int32_t i) { return i < e_nombre && e != nullptr ? e[i] : 0; };
  const char* saisie = "Erreur de saisie";
  if (!luhn(txt(2), txt(3)))
    return refuser(fenetre, "Erreur de saisie de la clé ou du numéro"_w1252.c_str(),
                   "Numéro d'identification"_w1252.c_str());
  const std::string condition = txt(4);
  if (condition.empty() || std::strchr("BLS", condition[0]) == nullptr)
    return refuser(fenetre, "Erreur de saisie de la condition (ou mode) d'exercice",
                   "Condition d'exercice du PS");
  if ((!txt(5).empty() || !txt(6).empty()) && !luhn(txt(5), txt(6)))
    return refuser(fenetre, "Erreur de saisie de la clé ou du numéro RPPS"_w1252.c_str(),
                   "Numéro RPPS"_w1252.c_str());
  const int32_t convention = ent(0), specialite = ent(1), tarif = ent(2), ik = ent(3);
  if (EstSpecialiteFR(specialite) != 0) {
    if (convention != 1)
      return refuser(fenetre, "Le code de convention est différent de 1"_w1252.c_str(),
                     "Erreur de code de convention");
    if (tarif != 0)
      return refuser(fenetre, "Le code de zone tarifaire est différent de 0"_w1252.c_str(), saisie);
    if (ik != 0)
      return refuser(fenetre, "Le code de zone IK est différent de 0"_w1252.c_str(), saisie);
  } else if (specialite != 99) {
    if (convention < 0 || convention > 3)
      return refuser(fenetre, "Le code de convention est incorrect", saisie);
    if (tarif < 10 || tarif > 99)
      return refuser(fenetre, "Le code de zone tarifaire est incorrect", saisie);
    if (ik < 0 || ik > 2) return refuser(fenetre, "Le code de zone IK est incorrect", saisie);
  }
  return 1;
}

namespace {

// A plain array: clang 14 fails on these accented literals inside a vector's braced list.
std::span<const ChampControle> ordre_praticien() {
  static const ChampControle o[]{
      {'T', 0, "Erreur de saisie Nom"},
      {'T', 1, "Erreur de saisie Prénom"_w1252.c_str()},
      {'T', 2, "Erreur de saisie Numéro"_w1252.c_str()},
      {'T', 3, "Erreur de saisie Clé du numéro"_w1252.c_str()},
      {'I', 0, "Erreur de saisie Code convention"},
      {'I', 1, "Erreur de saisie Code spécialité"_w1252.c_str()},
      {'I', 2, "Erreur de saisie Code zone tarifaire"},
      {'I', 3, "Erreur de saisie Code zone IK"},
      {'I', 4, "Erreur de saisie Code d''agrément 1"_w1252.c_str()},
      {'T', 4, "Erreur de saisie Mode exercice"},
      {'T', 5, "Erreur de saisie Numéro RPPS"_w1252.c_str()},
      {'T', 6, "Erreur de saisie Clé du numéro RPPS"_w1252.c_str()},
      {'T', 7, "Erreur de saisie Structure"}};
  return o;
}

// The dialog "Définition d'un praticien" filled from [PS] of the source.
void construire_dialogue_praticien(int64_t fenetre, const char* s) {
  Dlg_Effacer();
  Dlg_FenetreParente(fenetre);
  Dlg_Taille(360, 156);
  Dlg_Textes(15);
  Dlg_Saisies(8, 500);
  Dlg_Entiers(5, 700);
  Dlg_SurValidation(garder_puis<ControlerSaisiePraticien>);
  libelle(0, "Etat civil :", 12, 8, 336, 8);
  Dlg_TexteIcone(0, -1);
  libelle(1, "Nom", 24, 20, 72, 8);
  Dlg_Saisie(0, Ini_LireCle("PS", "Nom", "", s, 32).c_str());
  Dlg_SaisiePosition(0, 112, 18, 56, 12, 1);
  libelle(2, "Prénom"_w1252.c_str(), 192, 20, 72, 8);
  Dlg_Saisie(1, lire(s, "PS", "Prénom"_w1252.c_str(), "Prenom").c_str());
  Dlg_SaisiePosition(1, 280, 18, 56, 12, 2);
  libelle(3, "Renseignements médico-administratifs :"_w1252.c_str(), 12, 36, 336, 8);
  Dlg_TexteIcone(3, -1);
  libelle(4, "Numéro d'identification"_w1252.c_str(), 24, 52, 72, 8);
  Dlg_Saisie(2, lire(s, "PS", "Numéro"_w1252.c_str(), "Numero").c_str());
  Dlg_SaisieLongueurMax(2, 8);
  Dlg_SaisiePosition(2, 112, 50, 56, 12, 3);
  libelle(5, "Clé"_w1252.c_str(), 192, 52, 72, 8);
  Dlg_Saisie(3, lire(s, "PS", "Clé"_w1252.c_str(), "Cle").c_str());
  Dlg_SaisieLongueurMax(3, 1);
  Dlg_SaisiePosition(3, 280, 50, 16, 12, 4);
  libelle(6, "Code de conv.", 24, 68, 72, 8);
  entier_depuis(0, Ini_LireCle("PS", "Code_convention", "", s, 32), ChaineVersEntierUnChiffre);
  Dlg_EntierPosition(0, 112, 66, 16, 12, 5);
  libelle(7, "Code de spécialité"_w1252.c_str(), 192, 68, 72, 8);
  entier_depuis(1, lire(s, "PS", "Code_spécialité"_w1252.c_str(), "Code_specialite"),
                ChaineVersEntierDeuxChiffres);
  Dlg_EntierPosition(1, 280, 66, 16, 12, 6);
  libelle(8, "Code de zone tarif.", 24, 84, 72, 8);
  entier_depuis(2, Ini_LireCle("PS", "Code_zone_tarifaire", "", s, 32),
                ChaineVersEntierDeuxChiffres);
  Dlg_EntierPosition(2, 112, 82, 16, 12, 7);
  libelle(9, "Code de zone IK", 192, 84, 72, 8);
  entier_depuis(3, Ini_LireCle("PS", "Code_zone_IK", "", s, 32), ChaineVersEntierUnChiffre);
  Dlg_EntierPosition(3, 280, 82, 16, 12, 8);
  libelle(10, "1er code agrt.", 24, 100, 72, 8);
  entier_depuis(4, lire(s, "PS", "Code_agrément_1"_w1252.c_str(), "Code_agrement_1"),
                ChaineVersEntierUnChiffre);
  Dlg_EntierPosition(4, 112, 98, 16, 12, 9);
  libelle(11, "Condition d'exercice", 192, 100, 72, 8);
  const std::string mode = Ini_LireCle("PS", "Mode_exercice", "", s, 32);
  const char* condition = "Erreur";
  if (mode == "0") condition = "Libéral"_w1252.c_str();
  if (mode == "1") condition = "Salarié"_w1252.c_str();
  if (mode == "7") condition = "Bénévole"_w1252.c_str();
  Dlg_Saisie(4, condition);
  Dlg_SaisieListe(4, "Libéral+Salarié+Bénévole"_w1252.c_str());
  Dlg_SaisiePosition(4, 280, 98, 56, 48, 10);
  libelle(12, "N° RPPS"_w1252.c_str(), 24, 116, 32, 8);
  const std::string adeli = Ini_LireCle("PS", "ADELI", "", s, 32);
  std::string rpps, cle_rpps;
  if ((adeli.rfind('8', 0) == 0 || adeli.rfind('6', 0) == 0) && adeli.size() == 12) {
    rpps = adeli.substr(1, 10);
    cle_rpps = adeli.substr(11, 1);
  }
  Dlg_Saisie(5, rpps.c_str());
  Dlg_SaisieObligatoire(5, 0);
  Dlg_SaisieLongueurMax(5, 10);
  Dlg_SaisiePosition(5, 74, 114, 52, 12, 11);
  libelle(13, "Clé"_w1252.c_str(), 138, 116, 12, 8);
  Dlg_Saisie(6, cle_rpps.c_str());
  Dlg_SaisieObligatoire(6, 0);
  Dlg_SaisieLongueurMax(6, 1);
  Dlg_SaisiePosition(6, 158, 114, 10, 12, 12);
  libelle(14, "Structure", 192, 116, 52, 8);
  Dlg_Saisie(7, Ini_LireCle("PS", "Structure", "", s, 32).c_str());
  Dlg_SaisieObligatoire(7, 0);
  Dlg_SaisieLongueurMax(7, 14);
  Dlg_SaisiePosition(7, 280, 114, 56, 12, 13);
}

// The zone being written: each field replaced in place (the zone holds room for all).
struct ZoneEcrite {
  uint8_t* donnees;
  uint64_t utilise;
  void champ(int32_t g, int32_t f, const std::string& v) {
    utilise += KOB_Replace_field(g, 1, f, donnees, kTailleZone, utilise, v.data(), v.size());
  }
};

}  // namespace

int32_t DefinirPraticien(int64_t fenetre, uint8_t** zone, uint64_t* utilise) {
  *zone = nullptr;
  *utilise = 0;
  const char* titre_champ = "Champ de donnée PS invalide"_w1252.c_str();
  const std::string source = SourceFluxPS(true);
  const char* s = source.c_str();
  void* z = nullptr;
  if (Appel_KOB_AllouerZoneMem(&z, kTailleZone) != 0 || z == nullptr) {
    KOB_Err_Message(fenetre, "Erreur d'allocation", "Définition d'un praticien"_w1252.c_str(),
                    kDrapeauErreur);
    return 1;
  }
  ZoneEcrite zw{static_cast<uint8_t*>(z), 0};
  zw.utilise = KOB_Init_struct(kGroupeTitulaire, 8, zw.donnees, kTailleZone);
  zw.utilise += KOB_Init_struct(kGroupeSituation, 21, zw.donnees + zw.utilise,
                                kTailleZone - zw.utilise);
  const auto echec = [&] {
    Appel_KOB_LibererZoneMem(z);
    return 1;
  };

  construire_dialogue_praticien(fenetre, s);
  const bool cache = (Mode_KOB & kBitPraticien) != 0 &&
                     (szParam_KOB[0] == 'M' || szParam_KOB[0] == 'H');
  if (cache) {
    if (Dlg_ToutValide() == 0) {
      signaler_premier_invalide(fenetre, ordre_praticien(), titre_champ);
      Dlg_Effacer();
      return echec();
    }
    const int32_t accepte = Dlg_Conclure(0);
    if (accepte == 0) {
      signaler_refus(fenetre, titre_champ);
      Dlg_Effacer();
      return echec();
    }
    Dlg_Effacer();
  } else if (Dlg_Executer("Définition d'un praticien"_w1252.c_str(), fenetre) == 0) {
    KOB_Err_Message(fenetre, "Erreur de définition d'un PS"_w1252.c_str(), "Erreur de saisie",
                    kDrapeauErreur);
    return echec();
  }

  const Valeurs v = valeurs();
  const std::string numero = filtre(texte_valeur(v, 2));
  const std::string cle = texte_valeur(v, 3);
  const bool flux = Chemin_InterfaceExiste("PS.par");
  const std::string adeli = Ini_LireCle("PS", "ADELI", "", s, 32);
  // The national identifier of the flux, checked before anything is written.
  if (flux && adeli.size() >= 10) {
    std::string copie = adeli.substr(1);
    if (copie[1] == 'A') copie[1] = '1';
    if (copie[1] == 'B') copie[1] = '2';
    if (!luhn(copie.substr(0, copie.size() - 1), copie.substr(copie.size() - 1))) {
      KOB_Err_Message(fenetre,
                      "Erreur de saisie de la clé ou du numéro d'identification PS"_w1252.c_str(),
                      "Numéro ADELI"_w1252.c_str(), kDrapeauErreur);
      return echec();
    }
  }

  zw.champ(kGroupeTitulaire, 6, filtre(texte_valeur(v, 0)));
  zw.champ(kGroupeTitulaire, 7, filtre(texte_valeur(v, 1)));
  const int32_t situation = static_cast<int32_t>(GetPrivateProfileInt(
      "PS", "Numero_situation",
      static_cast<int32_t>(GetPrivateProfileInt("PS", "Numéro_situation"_w1252.c_str(), 1, s)), s));
  zw.champ(kGroupeSituation, 1, std::string(1, static_cast<char>(situation & 0xFF)));
  zw.champ(kGroupeSituation, 9, numero);
  zw.champ(kGroupeSituation, 10, cle);
  zw.champ(kGroupeSituation, 13, std::to_string(entier_valeur(v, 0)));
  zw.champ(kGroupeSituation, 14, deux_chiffres(entier_valeur(v, 1)));
  zw.champ(kGroupeSituation, 15, deux_chiffres(entier_valeur(v, 2)));
  zw.champ(kGroupeSituation, 16, deux_chiffres(entier_valeur(v, 3)));
  zw.champ(kGroupeSituation, 17, std::to_string(entier_valeur(v, 4)));
  const std::string condition = texte_valeur(v, 4);
  const char mode = condition.empty() ? '\0' : condition[0];
  zw.champ(kGroupeSituation, 2, mode == 'B' ? "7" : mode == 'S' ? "1" : "0");

  if (flux && adeli.size() >= 10) {
    zw.champ(kGroupeTitulaire, 2, adeli.substr(0, 1));
    zw.champ(kGroupeTitulaire, 3, adeli.substr(1));
    zw.champ(kGroupeTitulaire, 4, adeli.substr(9, 1));
  } else {
    zw.champ(kGroupeTitulaire, 2, "0");
    zw.champ(kGroupeTitulaire, 3, numero + cle);
    zw.champ(kGroupeTitulaire, 4, cle);
  }
  const std::string rpps = filtre(texte_valeur(v, 5));
  if (!rpps.empty() && rpps.find_first_not_of(' ') != std::string::npos) {
    const std::string cle_rpps = texte_valeur(v, 6);
    zw.champ(kGroupeTitulaire, 2, "8");
    zw.champ(kGroupeTitulaire, 3, rpps + cle_rpps);
    zw.champ(kGroupeTitulaire, 4, cle_rpps);
  }
  if (flux) {
    const auto premier = [](const std::string& t) { return t.substr(0, 1); };
    const std::pair<int32_t, std::string> structure[] = {
        {5, premier(Ini_LireCle("PS", "Type_identif_structure", "", s, 32))},
        {6, lire(s, "PS", "Numéro_identif_structure"_w1252.c_str(), "Numero_identif_structure")},
        {7, premier(lire(s, "PS", "Clé_identif_structure"_w1252.c_str(), "Cle_identif_structure"))},
        {8, Ini_LireCle("PS", "Nom_structure", "", s, 32)},
        {11, lire(s, "PS", "Numéro_RP"_w1252.c_str(), "Numero_RP")},
        {12, premier(lire(s, "PS", "Clé_RP"_w1252.c_str(), "Cle_RP"))}};
    for (const auto& [f, valeur] : structure)
      if (!valeur.empty()) zw.champ(kGroupeSituation, f, valeur);
    const std::string nom_rp = Ini_LireCle("PS", "Nom_RP", "", s, 32);
    if (!nom_rp.empty()) WritePrivateProfileString("PS", "Nom_origine", nom_rp.c_str(), profil());
    const std::string prenom_rp = lire(s, "PS", "Prénom_RP"_w1252.c_str(), "Prenom_RP");
    if (!prenom_rp.empty())
      WritePrivateProfileString("PS", "Prénom_origine"_w1252.c_str(), prenom_rp.c_str(), profil());
  }
  const std::string categorie = Ini_LireCle("PS", "Cat_carte", "R", s, 2);
  if (!categorie.empty()) zw.champ(kGroupeTitulaire, 8, categorie);
  const std::string caisse = Ini_LireCle("PS", "Caisse", "", s, 4);
  if (!caisse.empty()) WritePrivateProfileString("PS", "Caisse", caisse.c_str(), profil());

  const int32_t cas = static_cast<int32_t>(
      GetPrivateProfileInt(Ini_SectionParametres(), "Cas_simu_a_enregistrer", 0, profil()));
  if (zw.utilise != 0 && cas != 0) {
    const auto erreur = static_cast<uint16_t>(
        GetPrivateProfileInt(Ini_SectionParametres(), "Erreur_lecteur", 1024, profil()));
    EcrireFichierSimulation(cas, "CPS", erreur, zw.donnees, zw.utilise);
  }
  *zone = zw.donnees;
  *utilise = zw.utilise;
  if (flux) ::unlink(Chemin_FichierInterfaceTexte("PS.par").c_str());
  return 0;
}

// -------------------------------------------------------------------------------------------
// "Définition d'un PS exécutant".

int32_t ControlerSaisiePSExecutant(int64_t fenetre, int32_t, char** t, int32_t t_nombre,
                                   int32_t, int32_t*, int32_t, int32_t, int32_t* e,
                                   int32_t e_nombre, int32_t, double*, int32_t, int32_t,
                                   int64_t*, int32_t) {
  const auto txt = [&](int32_t i) {
    return i < t_nombre && t != nullptr && t[i] != nullptr ? std::string(t[i]) : std::string();
  };
  const auto ent = [&](int32_t i) { return i < e_nombre && e != nullptr ? e[i] : 0; };
  const char* saisie = "Erreur de saisie";
  if ((!txt(2).empty() || !txt(3).empty()) && !luhn(txt(2), txt(3)))
    return refuser(fenetre, "Erreur de saisie de la clé ou du numéro"_w1252.c_str(),
                   "Numéro d'identification"_w1252.c_str());
  if ((!txt(6).empty() || !txt(7).empty()) && !luhn(txt(6), txt(7)))
    return refuser(fenetre, "Erreur de saisie de la clé ou du numéro RPPS"_w1252.c_str(),
                   "Numéro RPPS"_w1252.c_str());
  char ligne[256] = {};
  const std::string specialite = txt(4);
  if (specialite.empty() ||
      Table_ChercherParColonne(specialite.c_str(), 1, "Special", ligne, sizeof ligne) == 0)
    return refuser(fenetre, "La spécialité de PS est mal définie"_w1252.c_str(),
                   "Erreur de spécialité de PS"_w1252.c_str());
  const std::string condition = txt(5);
  if (condition.empty() || Liste_Contient("Libéral+Salarié+Bénévole+L+B+S"_w1252.c_str(),
                                          condition.c_str(), condition.size()) == 0)
    return refuser(fenetre, "Erreur de saisie de la condition (ou mode) d'exercice",
                   "Condition d'exercice du PS");
  const std::string structure = txt(8);
  if (!structure.empty() && Chaine_EstMajusculeNumerique(structure.c_str(), structure.size()) == 0)
    return refuser(fenetre, "Erreur de saisie de la structure", "Numéro de structure"_w1252.c_str());
  const int32_t tarif = ent(0);
  if (tarif < 10 || tarif > 99) return refuser(fenetre, "Le code de zone tarifaire est incorrect", saisie);
  // The tariff zone must be one the table allows for the speciality (class PR other than 19 and
  // 21 under the key "10").
  const std::string code(ligne, strnlen(ligne, 2));
  const int32_t numero = std::atoi(code.c_str());
  const std::string cle =
      EstSpecialitePR(numero) != 0 && numero != 19 && numero != 21 ? std::string("10") : code;
  const std::string zone = deux_chiffres(tarif);
  bool permise = false;
  char colonne[256] = {};
  for (int trouve = Table_Lire(cle.c_str(), cle.size(), 2, "CodZnTar", colonne, sizeof colonne);
       trouve != 0 && !permise;
       trouve = Table_ChercherSuivante(cle.c_str(), cle.size(), 2, "CodZnTar", colonne,
                                       sizeof colonne))
    permise = zone == colonne || std::to_string(tarif) == colonne;
  if (!permise)
    return refuser(fenetre, "Le code de zone tarifaire est incorrect, vis à vis de la spécialité"_w1252.c_str(),
                   saisie);
  const int32_t convention = ent(1);
  if (convention < 0 || convention > 3)
    return refuser(fenetre, "Le code de convention est incorrect", saisie);
  return 1;
}

namespace {

constexpr const char* kCodesSpecialites =
    "01+02+03+04+05+06+07+08+09+10+11+12+13+14+15+16+17+18+21+24+26+27+28+29+30+31+32+33+34+35+"
    "37+38+39+40+41+42+43+44+45+46+47+48+49+70+71+72+73+74+75+76+77+78+79";

std::string liste_specialites() {
  std::string liste;
  for (const char* c = kCodesSpecialites; *c != '\0';) {
    const std::string code(c, 2);
    char t[256] = {};
    if (Table_Lire(code.c_str(), 2, 1, "Special", t, sizeof t) == 0) t[0] = '\0';
    const std::string element = t[0] != '\0' ? std::string(t) : std::string(" ");
    if (liste.size() + element.size() + 1 > 2048) break;
    liste += (liste.empty() ? "" : "+") + element;
    c += 2;
    if (*c == '+') ++c;
  }
  return liste;
}

// Each read takes the previous result as its default: the last key present wins.
std::string chaine(const char* s, std::initializer_list<std::pair<const char*, const char*>> cles,
                   std::string valeur = {}) {
  for (const auto& [section, cle] : cles) valeur = Ini_LireCle(section, cle, valeur.c_str(), s, 128);
  return valeur;
}

void construire_dialogue_executant(int64_t fenetre, const char* s) {
  const char* aux = "PS_Aux";
  const char* st = "PS_sous_traitant";
  Dlg_Effacer();
  Dlg_FenetreParente(fenetre);
  Dlg_Taille(360, 148);
  Dlg_Textes(11);
  Dlg_Saisies(9, 500);
  Dlg_Entiers(2, 700);
  Dlg_Cases(1, 600);
  Dlg_SurValidation(garder_puis<ControlerSaisiePSExecutant>);
  const auto texte_optionnel = [](int32_t i, const std::string& v) {
    if (!v.empty()) Dlg_Saisie(i, v.c_str());
    Dlg_SaisieObligatoire(i, 0);
  };
  libelle(0, "Nom", 24, 20, 42, 8);
  texte_optionnel(0, chaine(s, {{aux, "Nom"}, {st, "Nom"}}));
  Dlg_SaisiePosition(0, 74, 18, 94, 12, 1);
  libelle(1, "Prénom"_w1252.c_str(), 192, 20, 42, 8);
  texte_optionnel(1, chaine(s, {{aux, "Prénom"_w1252.c_str()}, {aux, "Prenom"},
                                {st, "Prénom"_w1252.c_str()}, {st, "Prenom"}}));
  Dlg_SaisiePosition(1, 242, 18, 94, 12, 2);
  libelle(2, "Numéro d'identification"_w1252.c_str(), 24, 36, 42, 8);
  texte_optionnel(2, chaine(s, {{aux, "Numéro"_w1252.c_str()}, {aux, "Numero"},
                                {st, "Numéro"_w1252.c_str()}, {st, "Numero"}},
                            Ini_LireCle("PS", "Numéro"_w1252.c_str(), "", profil(), 128)));
  Dlg_SaisieLongueurMax(2, 8);
  Dlg_SaisiePosition(2, 74, 34, 52, 12, 3);
  libelle(3, "Clé"_w1252.c_str(), 138, 36, 12, 8);
  texte_optionnel(3, chaine(s, {{aux, "Clé"_w1252.c_str()}, {aux, "Cle"},
                                {st, "Clé"_w1252.c_str()}, {st, "Cle"}},
                            Ini_LireCle("PS", "Clé"_w1252.c_str(), "", profil(), 128)));
  Dlg_SaisieLongueurMax(3, 1);
  Dlg_SaisiePosition(3, 158, 34, 10, 12, 4);
  libelle(4, "Code de spécialité"_w1252.c_str(), 24, 52, 72, 8);
  const std::string code = chaine(s, {{aux, "Code_spécialité"_w1252.c_str()}, {aux, "Code_specialite"},
                                      {st, "Code_spécialité"_w1252.c_str()}, {st, "Code_specialite"}},
                                  Ini_LireCle(aux, "Code_spécialité"_w1252.c_str(), "00", s, 128));
  char etiquette[256] = {};
  if (code.empty() || Table_Lire(code.c_str(), code.size(), 1, "Special", etiquette,
                                 sizeof etiquette) == 0)
    etiquette[0] = '\0';
  static std::string liste;
  liste = liste_specialites();
  Dlg_Saisie(4, etiquette);
  Dlg_SaisieListe(4, liste.c_str());
  Dlg_SaisiePosition(4, 102, 50, 66, 64, 5);
  libelle(5, "Code de zone tarif.", 192, 52, 72, 8);
  const uint32_t tarif = GetPrivateProfileInt(
      st, "Code_zone_tarifaire", static_cast<int32_t>(GetPrivateProfileInt(aux, "Code_zone_tarifaire", 0, s)), s);
  Dlg_Entier(0, static_cast<int32_t>(tarif), 0);
  Dlg_EntierControle(0, ChaineVersEntierDeuxChiffres);
  Dlg_EntierPosition(0, 280, 50, 16, 12, 6);
  libelle(6, "Condition d'exercice", 24, 68, 72, 8);
  const uint32_t mode = GetPrivateProfileInt(
      st, "Mode_exercice", static_cast<int32_t>(GetPrivateProfileInt(aux, "Mode_exercice", 0, s)), s);
  Dlg_Saisie(5, mode == 0 ? "Libéral"_w1252.c_str() : mode == 1 ? "Salarié"_w1252.c_str() : "");
  Dlg_SaisieListe(5, "Libéral+Salarié"_w1252.c_str());
  Dlg_SaisiePosition(5, 102, 66, 66, 48, 7);
  libelle(7, "Code conventionnel", 192, 68, 72, 8);
  const uint32_t convention = GetPrivateProfileInt(
      st, "Code_convention", static_cast<int32_t>(GetPrivateProfileInt(aux, "Code_convention", 0, s)), s);
  Dlg_Entier(1, static_cast<int32_t>(convention), 0);
  Dlg_EntierControle(1, ChaineVersEntierUnChiffre);
  Dlg_EntierPosition(1, 280, 66, 16, 12, 8);
  libelle(8, "N° RPPS"_w1252.c_str(), 24, 84, 32, 8);
  texte_optionnel(6, chaine(s, {{aux, "Numéro_RPPS"_w1252.c_str()}, {aux, "Numero_RPPS"},
                                {st, "Numéro_RPPS"_w1252.c_str()}, {st, "Numero_RPPS"}}));
  Dlg_SaisieLongueurMax(6, 10);
  Dlg_SaisiePosition(6, 74, 82, 52, 12, 9);
  libelle(9, "Clé"_w1252.c_str(), 138, 84, 12, 8);
  texte_optionnel(7, chaine(s, {{aux, "Clé_RPPS"_w1252.c_str()}, {aux, "Cle_RPPS"},
                                {st, "Clé_RPPS"_w1252.c_str()}, {st, "Cle_RPPS"}}));
  Dlg_SaisieLongueurMax(7, 1);
  Dlg_SaisiePosition(7, 158, 82, 10, 12, 10);
  libelle(10, "Structure", 192, 84, 52, 8);
  texte_optionnel(8, chaine(s, {{aux, "Structure"}, {st, "Structure"}}));
  Dlg_SaisieLongueurMax(8, 14);
  Dlg_SaisiePosition(8, 280, 82, 56, 12, 11);
  std::string coche = chaine(s, {{st, "Code_spécialité"_w1252.c_str()}, {st, "Code_specialite"}});
  int32_t specialite = 0;
  const bool cochee = ChaineZVersEntierCourt(coche.data(), &specialite) == 0 && specialite != 0;
  Dlg_Case(0, cochee ? 1 : 0);
  Dlg_CasePosition(0, " Enregistrer le praticien", 24, 111, 142, 12, 12);
}

}  // namespace

int32_t DefinirPSExecutant(int64_t fenetre) {
  const char* titre = "Champ de donnée PS invalide"_w1252.c_str();
  const std::string source = SourceFluxPS(false);
  construire_dialogue_executant(fenetre, source.c_str());
  if ((Mode_KOB & kBitPraticien) != 0) {
    if (Dlg_ToutValide() == 0) {
      KOB_Err_Message(fenetre, "Erreur de saisie", titre, kDrapeauErreur);
      Dlg_Effacer();
      return 1;
    }
    if (Dlg_Conclure(0) == 0) {
      signaler_refus(fenetre, titre);
      Dlg_Effacer();
      return 1;
    }
    Dlg_Effacer();
  } else if (Dlg_Executer("Définition d'un PS exécutant"_w1252.c_str(), fenetre) == 0) {
    return 0;
  }
  const Valeurs v = valeurs();
  const bool e = !v.cases.empty() && v.cases[0] != 0;
  char ligne[256] = {};
  const std::string libelle_specialite = texte_valeur(v, 4);
  std::string code;
  if (!libelle_specialite.empty() &&
      Table_ChercherParColonne(libelle_specialite.c_str(), 1, "Special", ligne, sizeof ligne) != 0)
    code.assign(ligne, strnlen(ligne, 2));
  const std::string condition = texte_valeur(v, 5);
  const std::string mode = condition.rfind('S', 0) == 0   ? "1"
                           : condition.rfind('L', 0) == 0 ? "0"
                                                          : "";
  const auto ecrire = [&](const char* cle, const std::string& valeur, bool garder) {
    WritePrivateProfileString("PS_sous_traitant", cle, garder ? valeur.c_str() : nullptr, profil());
    WritePrivateProfileString("PS_Aux", cle, valeur.c_str(), profil());
  };
  const auto texte = [&](std::size_t i) { return filtre(texte_valeur(v, i)); };
  const std::string nom = texte(0), prenom = texte(1), numero = texte(2), cle = texte(3);
  ecrire("Nom", nom, e && !nom.empty());
  ecrire("Prénom"_w1252.c_str(), prenom, e && !prenom.empty());
  ecrire("Numéro"_w1252.c_str(), numero, e && !numero.empty());
  ecrire("Clé"_w1252.c_str(), cle, e && !cle.empty());
  ecrire("Code_spécialité"_w1252.c_str(), code, e);
  ecrire("Code_zone_tarifaire", std::to_string(entier_valeur(v, 0)), e);
  ecrire("Mode_exercice", mode, e);
  ecrire("Code_convention", std::to_string(entier_valeur(v, 1)), e);
  ecrire("Numero_RPPS", texte(6), e);
  ecrire("Cle_RPPS", texte(7), e);
  ecrire("Structure", texte(8), e);
  return 1;
}
