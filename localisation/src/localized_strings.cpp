/*
 * Holds each language's tray texts as constexpr arrays of key and text pairs, checks at compile
 * time that every array lists every key in key order, and converts them into the std::map table
 * that localizedStrings exposes and getLocalizedString searches. The arrays hold string_views into
 * string literals, so they need no start-up construction; only buildTable allocates, copying each
 * array into a TextSet and that set into one map entry per tag. localizedStrings builds the map
 * once in a function-local static, and a namespace-scope reference forces that build during static
 * initialisation, before main. After that, lookups only read the map: the exact tag first, then
 * "en", then an empty string.
 */
#include "quor/localisation/localized_strings.h"

#include <array>
#include <string_view>

namespace quor::system_tray {
namespace {

// A constant, not a std::string, so it needs no start-up construction.
constexpr char kFallbackLanguage[] = "en";

// One row of a TextList. The string_view keeps the struct a literal type, so whole arrays can be
// constexpr and checked by static_assert; each view points at a string literal with static
// storage, so it never dangles.
struct Entry {
  StringKey key;
  std::string_view text;
};

// Each language's texts, in key order.
//
// Characters that look like a blank or like an ASCII sign (no-break space,
// ellipsis, right single quotation mark, full-width question mark, colon and
// comma) are written as universal-character names, so that no editor or
// reviewer can silently turn them into their look-alikes.
using TextList = std::array<Entry, kStringKeyCount>;

// Czech ("cs-CZ" and "cs").
constexpr TextList kCzech = {{
    {StringKey::PRODUCT_NAME_A, "Quorvane Pylon"},
    {StringKey::PRODUCT_NAME_B, "Quorvane Pylon"},
    {StringKey::APPLICATION_NAME, "Aplikace Quorvane Pylon"},
    {StringKey::AUDIO_MIXING, "SMĚŠOVÁNÍ ZVUKU"},
    {StringKey::BATTERY, "Baterie"},
    {StringKey::FKC, "FKC"},
    {StringKey::ON, "Zapnuto"},
    {StringKey::OFF, "Vypnuto"},
    {StringKey::REPORT_RATE, "Frekvence odezvy"},
    {StringKey::ANALOG_CONFLICT_MESSAGE, "Tato klávesnice detekovala analogová nastavení na galvanických spínačích. Analogové funkce nebudou fungovat."},
    {StringKey::ANALOG_CONFLICT_TITLE, "Konflikt analogových přepínačů"},
    {StringKey::CLOSE_APP, "Zavřít Pylon"},
    {StringKey::CONNECTION, "Připojení"},
    {StringKey::CONNECTION_USB, "USB"},
    {StringKey::CONNECTION_WIRELESS, "BEZDRÁTOVÉ PŘIPOJENÍ"},
    {StringKey::CONNECTION_STRIDELINK, "STRIDELINK"},
    {StringKey::CONNECTION_BLUETOOTH, "BLUETOOTH"},
    {StringKey::CONNECTION_BLE, "BLUETOOTH LOW ENERGY"},
    {StringKey::MORE_SETTINGS, "Další nastavení..."},
    {StringKey::LAUNCH_APP, "Spustit software Pylon"},
    {StringKey::DEVICES, "Zařízení"},
    {StringKey::GAMES, "Hry"},
    {StringKey::COMMUNITY, "Komunita"},
    {StringKey::PROFILES, "Profily"},
    {StringKey::QUIT, "Konec"},
    {StringKey::KEEP_CURRENT_DPI, "Zachovat aktuální DPI: {DPI_VALUE}?"},
    {StringKey::LOCK_FEEL_PROMPT, "Zamknout citlivost, aby se zabránilo posunu citlivosti a zpoždění po probuzení nebo spuštění?"},
    {StringKey::SURE, "Jistě"},
    {StringKey::NOT_NOW, "Nyní ne"},
    {StringKey::ACTUATION_POINT, "Bod aktivace"},
    {StringKey::RAPID_TRIGGER, "Rychlá spoušť"},
    {StringKey::BINDING_FEATURES, "Vazební prvky"},
    {StringKey::MULTI_ACTION, "Několik akcí"},
}};

// Danish ("da-DK" and "da").
constexpr TextList kDanish = {{
    {StringKey::PRODUCT_NAME_A, "Quorvane Pylon"},
    {StringKey::PRODUCT_NAME_B, "Quorvane Pylon"},
    {StringKey::APPLICATION_NAME, "Quorvane Pylon-programmet"},
    {StringKey::AUDIO_MIXING, "LYDMIXER"},
    {StringKey::BATTERY, "Batteri"},
    {StringKey::FKC, "FKC"},
    {StringKey::ON, "Til"},
    {StringKey::OFF, "Fra"},
    {StringKey::REPORT_RATE, "Rapporteringsfrekvens"},
    {StringKey::ANALOG_CONFLICT_MESSAGE, "Dette tastatur har registreret analoge indstillinger på galvaniske taster. Analoge funktioner vil ikke fungere."},
    {StringKey::ANALOG_CONFLICT_TITLE, "Konflikt mellem analoge taster"},
    {StringKey::CLOSE_APP, "Luk Pylon"},
    {StringKey::CONNECTION, "Forbindelse"},
    {StringKey::CONNECTION_USB, "USB"},
    {StringKey::CONNECTION_WIRELESS, "TRÅDLØS FORBINDELSE"},
    {StringKey::CONNECTION_STRIDELINK, "STRIDELINK"},
    {StringKey::CONNECTION_BLUETOOTH, "BLUETOOTH"},
    {StringKey::CONNECTION_BLE, "BLUETOOTH LOW ENERGY"},
    {StringKey::MORE_SETTINGS, "Flere indstillinger ..."},
    {StringKey::LAUNCH_APP, "Start Pylon"},
    {StringKey::DEVICES, "Enheder"},
    {StringKey::GAMES, "Spil"},
    {StringKey::COMMUNITY, "Fællesskab"},
    {StringKey::PROFILES, "Profiler"},
    {StringKey::QUIT, "Afslut"},
    {StringKey::KEEP_CURRENT_DPI, "Behold nuværende DPI: {DPI_VALUE}?"},
    {StringKey::LOCK_FEEL_PROMPT, "Lås din fornemmelse for at forhindre følsomhedsændringer og forsinkelser efter dvaleafbrydelse eller opstart?"},
    {StringKey::SURE, "Selvfølgelig"},
    {StringKey::NOT_NOW, "Ikke nu"},
    {StringKey::ACTUATION_POINT, "Aktiveringspunkt"},
    {StringKey::RAPID_TRIGGER, "Hurtig trigger"},
    {StringKey::BINDING_FEATURES, "Genvejsfunktioner"},
    {StringKey::MULTI_ACTION, "Multihandling"},
}};

// German ("de-DE" and "de").
constexpr TextList kGerman = {{
    {StringKey::PRODUCT_NAME_A, "Quorvane Pylon"},
    {StringKey::PRODUCT_NAME_B, "Quorvane Pylon"},
    {StringKey::APPLICATION_NAME, "Quorvane Pylon Anwendung"},
    {StringKey::AUDIO_MIXING, "AUDIO-MIXING"},
    {StringKey::BATTERY, "Batterie/Akku"},
    {StringKey::FKC, "FKC"},
    {StringKey::ON, "Ein"},
    {StringKey::OFF, "Aus"},
    {StringKey::REPORT_RATE, "Signalrate"},
    {StringKey::ANALOG_CONFLICT_MESSAGE, "Diese Tastatur hat analoge Einstellungen an galvanischen Schaltern erkannt. Analoge Funktionen sind daher nicht verfügbar."},
    {StringKey::ANALOG_CONFLICT_TITLE, "Konflikt bei Analogschalter"},
    {StringKey::CLOSE_APP, "Pylon schließen"},
    {StringKey::CONNECTION, "Verbindung"},
    {StringKey::CONNECTION_USB, "USB"},
    {StringKey::CONNECTION_WIRELESS, "KABELLOS"},
    {StringKey::CONNECTION_STRIDELINK, "STRIDELINK"},
    {StringKey::CONNECTION_BLUETOOTH, "BLUETOOTH"},
    {StringKey::CONNECTION_BLE, "BLUETOOTH LOW ENERGY"},
    {StringKey::MORE_SETTINGS, "Weitere Einstellungen..."},
    {StringKey::LAUNCH_APP, "Pylon starten"},
    {StringKey::DEVICES, "Geräte"},
    {StringKey::GAMES, "Spiele"},
    {StringKey::COMMUNITY, "Community"},
    {StringKey::PROFILES, "Profile"},
    {StringKey::QUIT, "Beenden"},
    {StringKey::KEEP_CURRENT_DPI, "Aktuelle DPI beibehalten: {DPI_VALUE}?"},
    {StringKey::LOCK_FEEL_PROMPT, "Die Empfindlichkeit fixieren, um nach dem Aufwachen oder Starten Verzögerungen und Anpassungen der Empfindlichkeit zu verhindern?"},
    {StringKey::SURE, "Klar"},
    {StringKey::NOT_NOW, "Nicht jetzt"},
    {StringKey::ACTUATION_POINT, "Betätigungspunkt"},
    {StringKey::RAPID_TRIGGER, "Schnellauslöser"},
    {StringKey::BINDING_FEATURES, "Bindungsfunktionen"},
    {StringKey::MULTI_ACTION, "Multi-Aktion"},
}};

// English ("en-US" and "en").
constexpr TextList kEnglish = {{
    {StringKey::PRODUCT_NAME_A, "Quorvane Pylon"},
    {StringKey::PRODUCT_NAME_B, "Quorvane Pylon"},
    {StringKey::APPLICATION_NAME, "Quorvane Pylon Application"},
    {StringKey::AUDIO_MIXING, "AUDIO MIXING"},
    {StringKey::BATTERY, "Battery"},
    {StringKey::FKC, "FKC"},
    {StringKey::ON, "On"},
    {StringKey::OFF, "Off"},
    {StringKey::REPORT_RATE, "Report Rate"},
    {StringKey::ANALOG_CONFLICT_MESSAGE, "This keyboard has detected analog settings on galvanic switches.Analog features will not function."},
    {StringKey::ANALOG_CONFLICT_TITLE, "Analog Switch Conflict"},
    {StringKey::CLOSE_APP, "Close Pylon"},
    {StringKey::CONNECTION, "Connection"},
    {StringKey::CONNECTION_USB, "USB"},
    {StringKey::CONNECTION_WIRELESS, "WIRELESS"},
    {StringKey::CONNECTION_STRIDELINK, "STRIDELINK"},
    {StringKey::CONNECTION_BLUETOOTH, "BLUETOOTH"},
    {StringKey::CONNECTION_BLE, "BLUETOOTH LOW ENERGY"},
    {StringKey::MORE_SETTINGS, "More Settings..."},
    {StringKey::LAUNCH_APP, "Launch Pylon"},
    {StringKey::DEVICES, "Devices"},
    {StringKey::GAMES, "Games"},
    {StringKey::COMMUNITY, "Community"},
    {StringKey::PROFILES, "Profiles"},
    {StringKey::QUIT, "Quit"},
    {StringKey::KEEP_CURRENT_DPI, "Keep current DPI: {DPI_VALUE}?"},
    {StringKey::LOCK_FEEL_PROMPT, "Lock your feel to prevent sensitivity shifting and lag after wake-up or start-up?"},
    {StringKey::SURE, "Sure"},
    {StringKey::NOT_NOW, "Not now"},
    {StringKey::ACTUATION_POINT, "Actuation Point"},
    {StringKey::RAPID_TRIGGER, "Rapid Trigger"},
    {StringKey::BINDING_FEATURES, "Binding Features"},
    {StringKey::MULTI_ACTION, "Multi Action"},
}};

// Spanish ("es-ES" and "es").
constexpr TextList kSpanish = {{
    {StringKey::PRODUCT_NAME_A, "Quorvane Pylon"},
    {StringKey::PRODUCT_NAME_B, "Quorvane Pylon"},
    {StringKey::APPLICATION_NAME, "Aplicación Quorvane Pylon"},
    {StringKey::AUDIO_MIXING, "MEZCLA DE AUDIO"},
    {StringKey::BATTERY, "Batería"},
    {StringKey::FKC, "FKC"},
    {StringKey::ON, "Activado"},
    {StringKey::OFF, "Desactivado"},
    {StringKey::REPORT_RATE, "Velocidad de respuesta"},
    {StringKey::ANALOG_CONFLICT_MESSAGE, "Este teclado ha detectado ajustes analógicos en los interruptores galvánicos. Las funciones analógicas no funcionarán."},
    {StringKey::ANALOG_CONFLICT_TITLE, "Conflicto de interruptores analógicos"},
    {StringKey::CLOSE_APP, "Cerrar Pylon"},
    {StringKey::CONNECTION, "Conexión"},
    {StringKey::CONNECTION_USB, "USB"},
    {StringKey::CONNECTION_WIRELESS, "INALÁMBRICA"},
    {StringKey::CONNECTION_STRIDELINK, "STRIDELINK"},
    {StringKey::CONNECTION_BLUETOOTH, "BLUETOOTH"},
    {StringKey::CONNECTION_BLE, "BLUETOOTH DE BAJO CONSUMO"},
    {StringKey::MORE_SETTINGS, "Más opciones..."},
    {StringKey::LAUNCH_APP, "Iniciar Pylon"},
    {StringKey::DEVICES, "Dispositivos"},
    {StringKey::GAMES, "Juegos"},
    {StringKey::COMMUNITY, "Comunidad"},
    {StringKey::PROFILES, "Perfiles"},
    {StringKey::QUIT, "Salir"},
    {StringKey::KEEP_CURRENT_DPI, "¿Mantener el DPI actual: {DPI_VALUE}?"},
    {StringKey::LOCK_FEEL_PROMPT, "¿Bloquear la sensación para evitar cambios en la sensibilidad y el retardo después de reactivar o iniciar?"},
    {StringKey::SURE, "Vale"},
    {StringKey::NOT_NOW, "Ahora no"},
    {StringKey::ACTUATION_POINT, "Punto de actuación"},
    {StringKey::RAPID_TRIGGER, "Activador rápido"},
    {StringKey::BINDING_FEATURES, "Funciones de vinculación"},
    {StringKey::MULTI_ACTION, "Multiacción"},
}};

// Finnish ("fi-FI" and "fi").
constexpr TextList kFinnish = {{
    {StringKey::PRODUCT_NAME_A, "Quorvane Pylon"},
    {StringKey::PRODUCT_NAME_B, "Quorvane Pylon"},
    {StringKey::APPLICATION_NAME, "Quorvane Pylon -sovellus"},
    {StringKey::AUDIO_MIXING, "MIKSAUS"},
    {StringKey::BATTERY, "Akku"},
    {StringKey::FKC, "FKC"},
    {StringKey::ON, "Päällä"},
    {StringKey::OFF, "Poissa päältä"},
    {StringKey::REPORT_RATE, "Päivitysnopeus"},
    {StringKey::ANALOG_CONFLICT_MESSAGE, "Tämä näppäimistö on havainnut analogiset asetukset galvaanisissa kytkimissä. Analogiset ominaisuudet eivät ole toiminnassa."},
    {StringKey::ANALOG_CONFLICT_TITLE, "Analogisen kytkimen ristiriita"},
    {StringKey::CLOSE_APP, "Sulje Pylon"},
    {StringKey::CONNECTION, "Yhteys"},
    {StringKey::CONNECTION_USB, "USB"},
    {StringKey::CONNECTION_WIRELESS, "LANGATON"},
    {StringKey::CONNECTION_STRIDELINK, "STRIDELINK"},
    {StringKey::CONNECTION_BLUETOOTH, "BLUETOOTH"},
    {StringKey::CONNECTION_BLE, "BLUETOOTH LOW ENERGY"},
    {StringKey::MORE_SETTINGS, "Lisää asetuksia\u2026"},
    {StringKey::LAUNCH_APP, "Käynnistä Pylon"},
    {StringKey::DEVICES, "Laitteet"},
    {StringKey::GAMES, "Pelit"},
    {StringKey::COMMUNITY, "Yhteisö"},
    {StringKey::PROFILES, "Profiilit"},
    {StringKey::QUIT, "Lopeta"},
    {StringKey::KEEP_CURRENT_DPI, "Säilytetäänkö nykyinen DPI: {DPI_VALUE}?"},
    {StringKey::LOCK_FEEL_PROMPT, "Lukitaanko tuntuma herkkyyden muutosten ja viiveen välttämiseksi herätyksen tai käynnistyksen jälkeen?"},
    {StringKey::SURE, "Kyllä"},
    {StringKey::NOT_NOW, "Ei nyt"},
    {StringKey::ACTUATION_POINT, "Aktivointipiste"},
    {StringKey::RAPID_TRIGGER, "Nopea laukaisu"},
    {StringKey::BINDING_FEATURES, "Sidosominaisuudet"},
    {StringKey::MULTI_ACTION, "Monitoiminto"},
}};

// French ("fr-FR" and "fr").
constexpr TextList kFrench = {{
    {StringKey::PRODUCT_NAME_A, "Quorvane Pylon"},
    {StringKey::PRODUCT_NAME_B, "Quorvane Pylon"},
    {StringKey::APPLICATION_NAME, "Application Quorvane\u00A0Pylon"},
    {StringKey::AUDIO_MIXING, "MIXAGE AUDIO"},
    {StringKey::BATTERY, "Batterie"},
    {StringKey::FKC, "FKC"},
    {StringKey::ON, "Activé"},
    {StringKey::OFF, "Désactivé"},
    {StringKey::REPORT_RATE, "Taux de rapport"},
    {StringKey::ANALOG_CONFLICT_MESSAGE, "Ce clavier a détecté des réglages analogiques sur des switchs galvaniques. Les fonctions analogiques ne fonctionneront pas."},
    {StringKey::ANALOG_CONFLICT_TITLE, "Conflit de switch analogique"},
    {StringKey::CLOSE_APP, "Fermer Pylon"},
    {StringKey::CONNECTION, "Connexion"},
    {StringKey::CONNECTION_USB, "USB"},
    {StringKey::CONNECTION_WIRELESS, "SANS FIL"},
    {StringKey::CONNECTION_STRIDELINK, "STRIDELINK"},
    {StringKey::CONNECTION_BLUETOOTH, "BLUETOOTH"},
    {StringKey::CONNECTION_BLE, "BLUETOOTH LOW ENERGY"},
    {StringKey::MORE_SETTINGS, "Plus de paramètres..."},
    {StringKey::LAUNCH_APP, "Démarrer Pylon"},
    {StringKey::DEVICES, "Dispositifs"},
    {StringKey::GAMES, "Jeux"},
    {StringKey::COMMUNITY, "Communauté"},
    {StringKey::PROFILES, "Profils"},
    {StringKey::QUIT, "Quitter"},
    {StringKey::KEEP_CURRENT_DPI, "Conserver le DPI actuel\u00A0: {DPI_VALUE}\u00A0?"},
    {StringKey::LOCK_FEEL_PROMPT, "Verrouiller les réglages pour éviter les changements de sensibilité et les retards après la sortie de veille ou au démarrage\u00A0?"},
    {StringKey::SURE, "Bien sûr"},
    {StringKey::NOT_NOW, "Pas maintenant"},
    {StringKey::ACTUATION_POINT, "Point d\u2019actionnement"},
    {StringKey::RAPID_TRIGGER, "Déclencheur rapide"},
    {StringKey::BINDING_FEATURES, "Fonctionnalités de liaison"},
    {StringKey::MULTI_ACTION, "Action multiple"},
}};

// Hungarian ("hu-HU" and "hu").
constexpr TextList kHungarian = {{
    {StringKey::PRODUCT_NAME_A, "Quorvane Pylon"},
    {StringKey::PRODUCT_NAME_B, "Quorvane Pylon"},
    {StringKey::APPLICATION_NAME, "Quorvane Pylon alkalmazás"},
    {StringKey::AUDIO_MIXING, "HANGKEVERÉS"},
    {StringKey::BATTERY, "Akkumulátor"},
    {StringKey::FKC, "FKC"},
    {StringKey::ON, "Be"},
    {StringKey::OFF, "Ki"},
    {StringKey::REPORT_RATE, "Frissítési gyakoriság"},
    {StringKey::ANALOG_CONFLICT_MESSAGE, "A billentyűzet analóg beállításokat észlelt a galvanikus kapcsolókon. Az analóg funkciók nem fognak működni."},
    {StringKey::ANALOG_CONFLICT_TITLE, "Ütközés észlelve az analóg kapcsolóknál"},
    {StringKey::CLOSE_APP, "A Pylon bezárása"},
    {StringKey::CONNECTION, "Kapcsolat"},
    {StringKey::CONNECTION_USB, "USB"},
    {StringKey::CONNECTION_WIRELESS, "VEZETÉK NÉLKÜLI KAPCSOLAT"},
    {StringKey::CONNECTION_STRIDELINK, "STRIDELINK"},
    {StringKey::CONNECTION_BLUETOOTH, "BLUETOOTH"},
    {StringKey::CONNECTION_BLE, "BLUETOOTH LOW ENERGY"},
    {StringKey::MORE_SETTINGS, "További beállítások..."},
    {StringKey::LAUNCH_APP, "Pylon indítása"},
    {StringKey::DEVICES, "Eszközök"},
    {StringKey::GAMES, "Játékok"},
    {StringKey::COMMUNITY, "Közösség"},
    {StringKey::PROFILES, "Profilok"},
    {StringKey::QUIT, "Kilépés"},
    {StringKey::KEEP_CURRENT_DPI, "Maradjon a jelenlegi {DPI_VALUE} DPI?"},
    {StringKey::LOCK_FEEL_PROMPT, "Lezárod az érzetet, hogy meggátold az érzékenység változását vagy a késleltetést, miután felébredt vagy bekapcsolt a készüléked?"},
    {StringKey::SURE, "Igen"},
    {StringKey::NOT_NOW, "Most nem"},
    {StringKey::ACTUATION_POINT, "Működtetési pont"},
    {StringKey::RAPID_TRIGGER, "Rapid Trigger"},
    {StringKey::BINDING_FEATURES, "Funkciók kiosztása"},
    {StringKey::MULTI_ACTION, "Többfunkciós kiosztás"},
}};

// Italian ("it-IT" and "it").
constexpr TextList kItalian = {{
    {StringKey::PRODUCT_NAME_A, "Quorvane Pylon"},
    {StringKey::PRODUCT_NAME_B, "Quorvane Pylon"},
    {StringKey::APPLICATION_NAME, "Applicazione Quorvane Pylon"},
    {StringKey::AUDIO_MIXING, "MIXAGGIO AUDIO"},
    {StringKey::BATTERY, "Batteria"},
    {StringKey::FKC, "FKC"},
    {StringKey::ON, "On"},
    {StringKey::OFF, "Off"},
    {StringKey::REPORT_RATE, "Velocità di aggiornamento"},
    {StringKey::ANALOG_CONFLICT_MESSAGE, "Questa tastiera ha rilevato delle impostazioni analogiche sugli switch galvanici. Le funzioni analogiche non funzioneranno."},
    {StringKey::ANALOG_CONFLICT_TITLE, "Conflitto tra switch analogici"},
    {StringKey::CLOSE_APP, "Chiudi Pylon"},
    {StringKey::CONNECTION, "Connessione"},
    {StringKey::CONNECTION_USB, "USB"},
    {StringKey::CONNECTION_WIRELESS, "WIRELESS"},
    {StringKey::CONNECTION_STRIDELINK, "STRIDELINK"},
    {StringKey::CONNECTION_BLUETOOTH, "BLUETOOTH"},
    {StringKey::CONNECTION_BLE, "BLUETOOTH LOW ENERGY"},
    {StringKey::MORE_SETTINGS, "Altre impostazioni..."},
    {StringKey::LAUNCH_APP, "Avvia Pylon"},
    {StringKey::DEVICES, "Dispositivi"},
    {StringKey::GAMES, "Giochi"},
    {StringKey::COMMUNITY, "Community"},
    {StringKey::PROFILES, "Profili"},
    {StringKey::QUIT, "Esci"},
    {StringKey::KEEP_CURRENT_DPI, "Mantenere il DPI attuale: {DPI_VALUE}?"},
    {StringKey::LOCK_FEEL_PROMPT, "Bloccare la sensibilità per evitare che cambi e ci sia un ritardo dopo la riattivazione o l\u2019avvio?"},
    {StringKey::SURE, "Certo"},
    {StringKey::NOT_NOW, "Non adesso"},
    {StringKey::ACTUATION_POINT, "Punto di azionamento"},
    {StringKey::RAPID_TRIGGER, "Trigger rapido"},
    {StringKey::BINDING_FEATURES, "Caratteristiche del binding"},
    {StringKey::MULTI_ACTION, "Azione multipla"},
}};

// Japanese ("ja-JP" and "ja").
constexpr TextList kJapanese = {{
    {StringKey::PRODUCT_NAME_A, "Quorvale Pylon"},
    {StringKey::PRODUCT_NAME_B, "Quorvale Pylon"},
    {StringKey::APPLICATION_NAME, "Quorvale Pylon アプリケーション"},
    {StringKey::AUDIO_MIXING, "オーディオミキシング"},
    {StringKey::BATTERY, "電池"},
    {StringKey::FKC, "FKC"},
    {StringKey::ON, "オン"},
    {StringKey::OFF, "オフ"},
    {StringKey::REPORT_RATE, "レポートレート"},
    {StringKey::ANALOG_CONFLICT_MESSAGE, "このキーボードがガルバニックスイッチでアナログ設定を検出しました。アナログ機能は動作しません。"},
    {StringKey::ANALOG_CONFLICT_TITLE, "アナログスイッチの競合"},
    {StringKey::CLOSE_APP, "Pylon を閉じる"},
    {StringKey::CONNECTION, "接続"},
    {StringKey::CONNECTION_USB, "USB"},
    {StringKey::CONNECTION_WIRELESS, "ワイヤレス"},
    {StringKey::CONNECTION_STRIDELINK, "STRIDELINK"},
    {StringKey::CONNECTION_BLUETOOTH, "BLUETOOTH"},
    {StringKey::CONNECTION_BLE, "BLUETOOTH LOW ENERGY"},
    {StringKey::MORE_SETTINGS, "その他の設定..."},
    {StringKey::LAUNCH_APP, "Pylon を起動"},
    {StringKey::DEVICES, "デバイス"},
    {StringKey::GAMES, "ゲーム"},
    {StringKey::COMMUNITY, "コミュニティ"},
    {StringKey::PROFILES, "プロファイル"},
    {StringKey::QUIT, "終了"},
    {StringKey::KEEP_CURRENT_DPI, "現在のDPI {DPI_VALUE} を維持しますか\uFF1F"},
    {StringKey::LOCK_FEEL_PROMPT, "スリープ解除後や起動直後の感度の変化や遅延を防ぐために操作感を固定しますか\uFF1F"},
    {StringKey::SURE, "はい"},
    {StringKey::NOT_NOW, "今は行わない"},
    {StringKey::ACTUATION_POINT, "アクチュエーションポイント"},
    {StringKey::RAPID_TRIGGER, "高速トリガー"},
    {StringKey::BINDING_FEATURES, "バインディング機能"},
    {StringKey::MULTI_ACTION, "マルチアクション"},
}};

// Korean ("ko-KR" and "ko").
constexpr TextList kKorean = {{
    {StringKey::PRODUCT_NAME_A, "Quorvane Pylon"},
    {StringKey::PRODUCT_NAME_B, "Quorvane Pylon"},
    {StringKey::APPLICATION_NAME, "Quorvane Pylon 응용프로그램"},
    {StringKey::AUDIO_MIXING, "오디오 믹싱"},
    {StringKey::BATTERY, "배터리"},
    {StringKey::FKC, "FKC"},
    {StringKey::ON, "켜기"},
    {StringKey::OFF, "끄기"},
    {StringKey::REPORT_RATE, "보고율"},
    {StringKey::ANALOG_CONFLICT_MESSAGE, "이 키보드가 갈바닉 스위치에서 아날로그 설정을 감지했습니다. 아날로그 기능은 작동하지 않습니다."},
    {StringKey::ANALOG_CONFLICT_TITLE, "아날로그 스위치 충돌"},
    {StringKey::CLOSE_APP, "Pylon 닫기"},
    {StringKey::CONNECTION, "연결"},
    {StringKey::CONNECTION_USB, "USB"},
    {StringKey::CONNECTION_WIRELESS, "무선"},
    {StringKey::CONNECTION_STRIDELINK, "STRIDELINK"},
    {StringKey::CONNECTION_BLUETOOTH, "BLUETOOTH"},
    {StringKey::CONNECTION_BLE, "BLUETOOTH 저에너지"},
    {StringKey::MORE_SETTINGS, "추가 설정..."},
    {StringKey::LAUNCH_APP, "Pylon 실행"},
    {StringKey::DEVICES, "장치"},
    {StringKey::GAMES, "게임"},
    {StringKey::COMMUNITY, "커뮤니티"},
    {StringKey::PROFILES, "프로필"},
    {StringKey::QUIT, "종료"},
    {StringKey::KEEP_CURRENT_DPI, "현재 DPI({DPI_VALUE})를 유지하시겠습니까?"},
    {StringKey::LOCK_FEEL_PROMPT, "깨우기 또는 시작 후 민감도 변화와 지연을 방지하기 위해 민감도를 고정하시겠습니까?"},
    {StringKey::SURE, "예"},
    {StringKey::NOT_NOW, "나중에"},
    {StringKey::ACTUATION_POINT, "작동 지점"},
    {StringKey::RAPID_TRIGGER, "래피드 트리거"},
    {StringKey::BINDING_FEATURES, "바인딩 기능"},
    {StringKey::MULTI_ACTION, "다중 동작"},
}};

// Norwegian Bokmål ("nb-NO" and "nb").
constexpr TextList kNorwegianBokmal = {{
    {StringKey::PRODUCT_NAME_A, "Quorvane Pylon"},
    {StringKey::PRODUCT_NAME_B, "Quorvane Pylon"},
    {StringKey::APPLICATION_NAME, "Quorvane Pylon-program"},
    {StringKey::AUDIO_MIXING, "LYDMIKSING"},
    {StringKey::BATTERY, "Batteri"},
    {StringKey::FKC, "FKC"},
    {StringKey::ON, "På"},
    {StringKey::OFF, "Av"},
    {StringKey::REPORT_RATE, "Rapporthastighet"},
    {StringKey::ANALOG_CONFLICT_MESSAGE, "Dette tastaturet har oppdaget analoge innstillinger på galvaniske brytere. Analoge funksjoner vil ikke fungere."},
    {StringKey::ANALOG_CONFLICT_TITLE, "Konflikt mellom analoge brytere"},
    {StringKey::CLOSE_APP, "Lukk Pylon"},
    {StringKey::CONNECTION, "Tilkobling"},
    {StringKey::CONNECTION_USB, "USB"},
    {StringKey::CONNECTION_WIRELESS, "TRÅDLØS"},
    {StringKey::CONNECTION_STRIDELINK, "STRIDELINK"},
    {StringKey::CONNECTION_BLUETOOTH, "BLUETOOTH"},
    {StringKey::CONNECTION_BLE, "BLUETOOTH LOW ENERGY"},
    {StringKey::MORE_SETTINGS, "Flere innstillinger ..."},
    {StringKey::LAUNCH_APP, "Start Pylon"},
    {StringKey::DEVICES, "Enheter"},
    {StringKey::GAMES, "Spill"},
    {StringKey::COMMUNITY, "Fellesskap"},
    {StringKey::PROFILES, "Profiler"},
    {StringKey::QUIT, "Avslutt"},
    {StringKey::KEEP_CURRENT_DPI, "Vil du beholde gjeldende PPT: {DPI_VALUE}?"},
    {StringKey::LOCK_FEEL_PROMPT, "Vil du låse følelsen for å forhindre følsomhetsendringer og forsinkelser etter oppvåkning eller oppstart?"},
    {StringKey::SURE, "Ok"},
    {StringKey::NOT_NOW, "Ikke nå"},
    {StringKey::ACTUATION_POINT, "Aktiveringspunkt"},
    {StringKey::RAPID_TRIGGER, "Hurtigutløser"},
    {StringKey::BINDING_FEATURES, "Innbindingsdetaljer"},
    {StringKey::MULTI_ACTION, "Flere handlinger"},
}};

// Dutch ("nl-NL" and "nl").
constexpr TextList kDutch = {{
    {StringKey::PRODUCT_NAME_A, "Quorvane Pylon"},
    {StringKey::PRODUCT_NAME_B, "Quorvane Pylon"},
    {StringKey::APPLICATION_NAME, "Quorvane Pylon-toepassing"},
    {StringKey::AUDIO_MIXING, "AUDIO MIXEN"},
    {StringKey::BATTERY, "Batterij"},
    {StringKey::FKC, "FKC"},
    {StringKey::ON, "Aan"},
    {StringKey::OFF, "Uit"},
    {StringKey::REPORT_RATE, "Rapportagesnelheid"},
    {StringKey::ANALOG_CONFLICT_MESSAGE, "Dit toetsenbord heeft analoge instellingen op galvanische schakelaars gevonden. Analoge functies werken niet."},
    {StringKey::ANALOG_CONFLICT_TITLE, "Conflict met analoge schakelaar"},
    {StringKey::CLOSE_APP, "Sluit Pylon"},
    {StringKey::CONNECTION, "Verbinding"},
    {StringKey::CONNECTION_USB, "USB"},
    {StringKey::CONNECTION_WIRELESS, "DRAADLOOS"},
    {StringKey::CONNECTION_STRIDELINK, "STRIDELINK"},
    {StringKey::CONNECTION_BLUETOOTH, "BLUETOOTH"},
    {StringKey::CONNECTION_BLE, "BLUETOOTH LOW ENERGY"},
    {StringKey::MORE_SETTINGS, "Meer instellingen..."},
    {StringKey::LAUNCH_APP, "Pylon starten"},
    {StringKey::DEVICES, "Apparaten"},
    {StringKey::GAMES, "Games"},
    {StringKey::COMMUNITY, "Community"},
    {StringKey::PROFILES, "Profielen"},
    {StringKey::QUIT, "Afsluiten"},
    {StringKey::KEEP_CURRENT_DPI, "Houd huidige DPI aan: {DPI_VALUE}?"},
    {StringKey::LOCK_FEEL_PROMPT, "Wil je de instelling vergrendelen om te voorkomen dat je gevoeligheid verandert en er vertraging optreedt na het ontwaken of opstarten?"},
    {StringKey::SURE, "Tuurlijk"},
    {StringKey::NOT_NOW, "Niet nu"},
    {StringKey::ACTUATION_POINT, "Activeringspunt:"},
    {StringKey::RAPID_TRIGGER, "Rapid Trigger"},
    {StringKey::BINDING_FEATURES, "Toegewezen functies"},
    {StringKey::MULTI_ACTION, "Meervoudige actie"},
}};

// Polish ("pl-PL" and "pl").
constexpr TextList kPolish = {{
    {StringKey::PRODUCT_NAME_A, "Quorvane Pylon"},
    {StringKey::PRODUCT_NAME_B, "Quorvane Pylon"},
    {StringKey::APPLICATION_NAME, "Aplikacja Quorvane Pylon"},
    {StringKey::AUDIO_MIXING, "MIKSOWANIE AUDIO"},
    {StringKey::BATTERY, "Bateria"},
    {StringKey::FKC, "FKC"},
    {StringKey::ON, "Wł."},
    {StringKey::OFF, "Wył."},
    {StringKey::REPORT_RATE, "Częstotliwość odświeżania"},
    {StringKey::ANALOG_CONFLICT_MESSAGE, "Klawiatura wykryła ustawienia analogowe na przełącznikach galwanicznych. Funkcje analogowe nie będą działać."},
    {StringKey::ANALOG_CONFLICT_TITLE, "Konflikt przełączników analogowych"},
    {StringKey::CLOSE_APP, "Zamknij program Pylon"},
    {StringKey::CONNECTION, "Połączenie"},
    {StringKey::CONNECTION_USB, "USB"},
    {StringKey::CONNECTION_WIRELESS, "BEZPRZEWODOWOŚĆ"},
    {StringKey::CONNECTION_STRIDELINK, "STRIDELINK"},
    {StringKey::CONNECTION_BLUETOOTH, "BLUETOOTH"},
    {StringKey::CONNECTION_BLE, "BLUETOOTH LOW ENERGY"},
    {StringKey::MORE_SETTINGS, "Więcej ustawień\u2026"},
    {StringKey::LAUNCH_APP, "Uruchom Pylon"},
    {StringKey::DEVICES, "Urządzenia"},
    {StringKey::GAMES, "Gry"},
    {StringKey::COMMUNITY, "Społeczność"},
    {StringKey::PROFILES, "Profile"},
    {StringKey::QUIT, "Zamknij"},
    {StringKey::KEEP_CURRENT_DPI, "Zachować aktualną wartość DPI: {DPI_VALUE}?"},
    {StringKey::LOCK_FEEL_PROMPT, "Zablokować czujnik, aby zapobiec zmianom czułości i opóźnieniom po wybudzeniu lub uruchomieniu?"},
    {StringKey::SURE, "Jasne"},
    {StringKey::NOT_NOW, "Nie teraz"},
    {StringKey::ACTUATION_POINT, "Punkt aktywacji"},
    {StringKey::RAPID_TRIGGER, "Szybki wyzwalacz"},
    {StringKey::BINDING_FEATURES, "Funkcje łączenia"},
    {StringKey::MULTI_ACTION, "Wiele czynności"},
}};

// Brazilian Portuguese ("pt-BR" and "pt").
constexpr TextList kBrazilianPortuguese = {{
    {StringKey::PRODUCT_NAME_A, "Quorvane Pylon"},
    {StringKey::PRODUCT_NAME_B, "Quorvane Pylon"},
    {StringKey::APPLICATION_NAME, "Aplicativo Quorvane Pylon"},
    {StringKey::AUDIO_MIXING, "MIXAGEM DE ÁUDIO"},
    {StringKey::BATTERY, "Bateria"},
    {StringKey::FKC, "FKC"},
    {StringKey::ON, "Ativado"},
    {StringKey::OFF, "Desativado"},
    {StringKey::REPORT_RATE, "Taxa de transmissão"},
    {StringKey::ANALOG_CONFLICT_MESSAGE, "Este teclado detectou configurações analógicas em switches galvânicos. Os recursos analógicos não funcionarão."},
    {StringKey::ANALOG_CONFLICT_TITLE, "Conflito de switch analógico"},
    {StringKey::CLOSE_APP, "Fechar Pylon"},
    {StringKey::CONNECTION, "Conexão"},
    {StringKey::CONNECTION_USB, "USB"},
    {StringKey::CONNECTION_WIRELESS, "SEM FIO"},
    {StringKey::CONNECTION_STRIDELINK, "STRIDELINK"},
    {StringKey::CONNECTION_BLUETOOTH, "BLUETOOTH"},
    {StringKey::CONNECTION_BLE, "BLUETOOTH DE BAIXA ENERGIA"},
    {StringKey::MORE_SETTINGS, "Mais configurações..."},
    {StringKey::LAUNCH_APP, "Iniciar o Pylon"},
    {StringKey::DEVICES, "Dispositivos"},
    {StringKey::GAMES, "Jogos"},
    {StringKey::COMMUNITY, "Comunidade"},
    {StringKey::PROFILES, "Perfis"},
    {StringKey::QUIT, "Sair"},
    {StringKey::KEEP_CURRENT_DPI, "Manter o DPI atual: {DPI_VALUE}?"},
    {StringKey::LOCK_FEEL_PROMPT, "Bloquear a sensibilidade para evitar alterações e atrasos após despertar ou inicializar?"},
    {StringKey::SURE, "Sim"},
    {StringKey::NOT_NOW, "Agora não"},
    {StringKey::ACTUATION_POINT, "Ponto de acionamento"},
    {StringKey::RAPID_TRIGGER, "Disparo Rápido"},
    {StringKey::BINDING_FEATURES, "Recursos de vinculação"},
    {StringKey::MULTI_ACTION, "Ação múltipla"},
}};

// Russian ("ru-RU" and "ru").
constexpr TextList kRussian = {{
    {StringKey::PRODUCT_NAME_A, "Quorvane\u00A0Pylon"},
    {StringKey::PRODUCT_NAME_B, "Quorvane\u00A0Pylon"},
    {StringKey::APPLICATION_NAME, "Приложение Quorvane\u00A0Pylon"},
    {StringKey::AUDIO_MIXING, "МИКШЕР АУДИО"},
    {StringKey::BATTERY, "Батарея"},
    {StringKey::FKC, "FKC"},
    {StringKey::ON, "Вкл."},
    {StringKey::OFF, "Выкл."},
    {StringKey::REPORT_RATE, "Частота опроса"},
    {StringKey::ANALOG_CONFLICT_MESSAGE, "Для гальванических переключателей этой клавиатуры предусмотрены аналоговые настройки. Аналоговые функции не будут работать."},
    {StringKey::ANALOG_CONFLICT_TITLE, "Конфликт аналоговых переключателей"},
    {StringKey::CLOSE_APP, "Закрыть Pylon"},
    {StringKey::CONNECTION, "Подключение"},
    {StringKey::CONNECTION_USB, "USB-РАЗЪЕМ"},
    {StringKey::CONNECTION_WIRELESS, "РАБОТА В БЕСПРОВОДНОМ РЕЖИМЕ"},
    {StringKey::CONNECTION_STRIDELINK, "STRIDELINK"},
    {StringKey::CONNECTION_BLUETOOTH, "BLUETOOTH"},
    {StringKey::CONNECTION_BLE, "BLUETOOTH LOW ENERGY"},
    {StringKey::MORE_SETTINGS, "Дополнительные настройки..."},
    {StringKey::LAUNCH_APP, "Запуск Pylon"},
    {StringKey::DEVICES, "Устройства"},
    {StringKey::GAMES, "Игры"},
    {StringKey::COMMUNITY, "Сообщество"},
    {StringKey::PROFILES, "Профили"},
    {StringKey::QUIT, "Выход"},
    {StringKey::KEEP_CURRENT_DPI, "Сохранить текущую скорость указателя мыши: {DPI_VALUE}?"},
    {StringKey::LOCK_FEEL_PROMPT, "Заблокировать чувствительность во избежание ее колебаний и задержки после пробуждения или запуска?"},
    {StringKey::SURE, "Конечно"},
    {StringKey::NOT_NOW, "Не сейчас"},
    {StringKey::ACTUATION_POINT, "Точка срабатывания"},
    {StringKey::RAPID_TRIGGER, "Триггер Rapid"},
    {StringKey::BINDING_FEATURES, "Функции привязки"},
    {StringKey::MULTI_ACTION, "Мультидействие"},
}};

// Swedish ("sv-SE" and "sv").
constexpr TextList kSwedish = {{
    {StringKey::PRODUCT_NAME_A, "Quorvane Pylon"},
    {StringKey::PRODUCT_NAME_B, "Quorvane Pylon"},
    {StringKey::APPLICATION_NAME, "Quorvane Pylon-applikation"},
    {StringKey::AUDIO_MIXING, "LJUDMIXNING"},
    {StringKey::BATTERY, "Batteri"},
    {StringKey::FKC, "FKC"},
    {StringKey::ON, "På"},
    {StringKey::OFF, "Av"},
    {StringKey::REPORT_RATE, "Rapporteringsfrekvens"},
    {StringKey::ANALOG_CONFLICT_MESSAGE, "Detta tangentbord har upptäckt analoga inställningar på galvaniska brytare. Analoga funktioner kommer inte att fungera."},
    {StringKey::ANALOG_CONFLICT_TITLE, "Konflikt med analog brytare"},
    {StringKey::CLOSE_APP, "Stäng Pylon"},
    {StringKey::CONNECTION, "Anslutning"},
    {StringKey::CONNECTION_USB, "USB"},
    {StringKey::CONNECTION_WIRELESS, "TRÅDLÖS"},
    {StringKey::CONNECTION_STRIDELINK, "STRIDELINK"},
    {StringKey::CONNECTION_BLUETOOTH, "BLUETOOTH"},
    {StringKey::CONNECTION_BLE, "BLUETOOTH-LÅGENERGI"},
    {StringKey::MORE_SETTINGS, "Fler inställningar ..."},
    {StringKey::LAUNCH_APP, "Starta Pylon"},
    {StringKey::DEVICES, "Enheter"},
    {StringKey::GAMES, "Spel"},
    {StringKey::COMMUNITY, "Community"},
    {StringKey::PROFILES, "Profiler"},
    {StringKey::QUIT, "Avsluta"},
    {StringKey::KEEP_CURRENT_DPI, "Vill du behålla nuvarande DPI: {DPI_VALUE}?"},
    {StringKey::LOCK_FEEL_PROMPT, "Vill du låsa känslan för att förhindra känslighetsförskjutning och fördröjning efter uppvaknande eller start?"},
    {StringKey::SURE, "Visst"},
    {StringKey::NOT_NOW, "Inte nu"},
    {StringKey::ACTUATION_POINT, "Aktiveringspunkt"},
    {StringKey::RAPID_TRIGGER, "Rapid Trigger"},
    {StringKey::BINDING_FEATURES, "Bindningsdetaljer"},
    {StringKey::MULTI_ACTION, "Flera åtgärder"},
}};

// Turkish ("tr-TR" and "tr").
constexpr TextList kTurkish = {{
    {StringKey::PRODUCT_NAME_A, "Quorvane Pylon"},
    {StringKey::PRODUCT_NAME_B, "Quorvane Pylon"},
    {StringKey::APPLICATION_NAME, "Quorvane Pylon Uygulaması"},
    {StringKey::AUDIO_MIXING, "SES KARIŞTIRMA"},
    {StringKey::BATTERY, "Pil"},
    {StringKey::FKC, "FKC"},
    {StringKey::ON, "Açık"},
    {StringKey::OFF, "Kapalı"},
    {StringKey::REPORT_RATE, "Bildirme Hızı"},
    {StringKey::ANALOG_CONFLICT_MESSAGE, "Bu klavye, galvanik anahtarlarda analog ayarları algıladı. Analog özellikler çalışmayacaktır."},
    {StringKey::ANALOG_CONFLICT_TITLE, "Analog Anahtar Çakışması"},
    {StringKey::CLOSE_APP, "Pylon'ı kapat"},
    {StringKey::CONNECTION, "Bağlantı"},
    {StringKey::CONNECTION_USB, "USB"},
    {StringKey::CONNECTION_WIRELESS, "KABLOSUZ"},
    {StringKey::CONNECTION_STRIDELINK, "STRIDELINK"},
    {StringKey::CONNECTION_BLUETOOTH, "BLUETOOTH"},
    {StringKey::CONNECTION_BLE, "DÜŞÜK ENERJİLİ BLUETOOTH"},
    {StringKey::MORE_SETTINGS, "Daha Fazla Ayar..."},
    {StringKey::LAUNCH_APP, "Pylon\u2019ı Başlat"},
    {StringKey::DEVICES, "Cihazlar"},
    {StringKey::GAMES, "Oyunlar"},
    {StringKey::COMMUNITY, "Topluluk"},
    {StringKey::PROFILES, "Profiller"},
    {StringKey::QUIT, "Çıkış"},
    {StringKey::KEEP_CURRENT_DPI, "Geçerli DPI'yı koru: {DPI_VALUE}?"},
    {StringKey::LOCK_FEEL_PROMPT, "Uyanma veya başlatma sonrasında hassasiyet kayması ve gecikmeyi önlemek için ayarınızı kilitleyin."},
    {StringKey::SURE, "Kesinlikle"},
    {StringKey::NOT_NOW, "Şimdi değil"},
    {StringKey::ACTUATION_POINT, "İşlem Noktası"},
    {StringKey::RAPID_TRIGGER, "Hızlı Tetik"},
    {StringKey::BINDING_FEATURES, "Bağlama Özellikleri"},
    {StringKey::MULTI_ACTION, "Çoklu Eylem"},
}};

// Simplified Chinese ("zh-CN" and "zh").
constexpr TextList kSimplifiedChinese = {{
    {StringKey::PRODUCT_NAME_A, "Quorvane Pylon"},
    {StringKey::PRODUCT_NAME_B, "Quorvane Pylon"},
    {StringKey::APPLICATION_NAME, "Quorvane Pylon 应用程序"},
    {StringKey::AUDIO_MIXING, "音频混合"},
    {StringKey::BATTERY, "电池"},
    {StringKey::FKC, "FKC"},
    {StringKey::ON, "开"},
    {StringKey::OFF, "关"},
    {StringKey::REPORT_RATE, "回报率"},
    {StringKey::ANALOG_CONFLICT_MESSAGE, "该键盘已在电隔离键轴上检测到模拟设置。模拟功能将无法使用。"},
    {StringKey::ANALOG_CONFLICT_TITLE, "磁轴冲突"},
    {StringKey::CLOSE_APP, "关闭 Pylon"},
    {StringKey::CONNECTION, "连接"},
    {StringKey::CONNECTION_USB, "USB"},
    {StringKey::CONNECTION_WIRELESS, "无线"},
    {StringKey::CONNECTION_STRIDELINK, "STRIDELINK"},
    {StringKey::CONNECTION_BLUETOOTH, "蓝牙"},
    {StringKey::CONNECTION_BLE, "蓝牙低功耗"},
    {StringKey::MORE_SETTINGS, "更多设置..."},
    {StringKey::LAUNCH_APP, "启动 Pylon"},
    {StringKey::DEVICES, "设备"},
    {StringKey::GAMES, "游戏"},
    {StringKey::COMMUNITY, "社区"},
    {StringKey::PROFILES, "配置文件"},
    {StringKey::QUIT, "退出"},
    {StringKey::KEEP_CURRENT_DPI, "保持当前 DPI\uFF1A{DPI_VALUE}\uFF1F"},
    {StringKey::LOCK_FEEL_PROMPT, "锁定触感以防止唤醒或启动后出现的灵敏度漂移和延迟\uFF1F"},
    {StringKey::SURE, "确定"},
    {StringKey::NOT_NOW, "稍后应用"},
    {StringKey::ACTUATION_POINT, "触发点"},
    {StringKey::RAPID_TRIGGER, "快速触发功能"},
    {StringKey::BINDING_FEATURES, "绑定功能"},
    {StringKey::MULTI_ACTION, "多操作"},
}};

// Traditional Chinese ("zh-TW" only).
constexpr TextList kTraditionalChinese = {{
    {StringKey::PRODUCT_NAME_A, "Quorvane Pylon"},
    {StringKey::PRODUCT_NAME_B, "Quorvane Pylon"},
    {StringKey::APPLICATION_NAME, "Quorvane Pylon 應用程式"},
    {StringKey::AUDIO_MIXING, "音訊混音"},
    {StringKey::BATTERY, "電池"},
    {StringKey::FKC, "FKC"},
    {StringKey::ON, "開啟"},
    {StringKey::OFF, "關閉"},
    {StringKey::REPORT_RATE, "回報速率"},
    {StringKey::ANALOG_CONFLICT_MESSAGE, "此鍵盤已在接點式鍵軸上偵測到類比設定。類比功能將無法使用。"},
    {StringKey::ANALOG_CONFLICT_TITLE, "類比按鍵軸衝突"},
    {StringKey::CLOSE_APP, "關閉 Pylon"},
    {StringKey::CONNECTION, "連線"},
    {StringKey::CONNECTION_USB, "USB"},
    {StringKey::CONNECTION_WIRELESS, "無線連接"},
    {StringKey::CONNECTION_STRIDELINK, "STRIDELINK"},
    {StringKey::CONNECTION_BLUETOOTH, "藍牙"},
    {StringKey::CONNECTION_BLE, "藍牙低耗電技術"},
    {StringKey::MORE_SETTINGS, "更多設定\u2026"},
    {StringKey::LAUNCH_APP, "啟動 Pylon"},
    {StringKey::DEVICES, "裝置"},
    {StringKey::GAMES, "遊戲"},
    {StringKey::COMMUNITY, "社群"},
    {StringKey::PROFILES, "設定檔"},
    {StringKey::QUIT, "退出"},
    {StringKey::KEEP_CURRENT_DPI, "保持目前的 DPI\uFF1A{DPI_VALUE}\uFF1F"},
    {StringKey::LOCK_FEEL_PROMPT, "要鎖定您的手感\uFF0C避免在喚醒或啟動後發生靈敏度變動與延遲嗎\uFF1F"},
    {StringKey::SURE, "好"},
    {StringKey::NOT_NOW, "現在不要"},
    {StringKey::ACTUATION_POINT, "觸發點"},
    {StringKey::RAPID_TRIGGER, "快速觸發"},
    {StringKey::BINDING_FEATURES, "綁定功能"},
    {StringKey::MULTI_ACTION, "多重動作"},
}};

// Passes only if the entry at index i carries the key whose value is i and has non-empty text.
// Because a TextList has exactly kStringKeyCount slots, a pass means each enumerator from 0 to 32
// appears once and in order. For example, swapping the ON and OFF rows puts key 7 at index 6 and
// fails.
constexpr bool isCompleteInKeyOrder(const TextList& list) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    // The empty-text test also catches rows that were left out: aggregate initialisation fills
    // missing trailing slots with key 0 and an empty view, which fail here even at index 0.
    if (list[i].key != static_cast<StringKey>(i) || list[i].text.empty()) {
      return false;
    }
  }
  return true;
}

// Checked at compile time, so a table that breaks the rule stops the build instead of yielding a
// missing text at run time. The check cannot see enumerators at or above kStringKeyCount: adding a
// key means raising that count, after which every array fails until it gains the new row. A new
// TextList is checked only if it gets its own assertion here.
static_assert(isCompleteInKeyOrder(kCzech));
static_assert(isCompleteInKeyOrder(kDanish));
static_assert(isCompleteInKeyOrder(kGerman));
// English also serves every tag the table lacks, so its completeness is what guarantees a
// non-empty text for every enumerator, whatever tag is asked.
static_assert(isCompleteInKeyOrder(kEnglish));
static_assert(isCompleteInKeyOrder(kSpanish));
static_assert(isCompleteInKeyOrder(kFinnish));
static_assert(isCompleteInKeyOrder(kFrench));
static_assert(isCompleteInKeyOrder(kHungarian));
static_assert(isCompleteInKeyOrder(kItalian));
static_assert(isCompleteInKeyOrder(kJapanese));
static_assert(isCompleteInKeyOrder(kKorean));
static_assert(isCompleteInKeyOrder(kNorwegianBokmal));
static_assert(isCompleteInKeyOrder(kDutch));
static_assert(isCompleteInKeyOrder(kPolish));
static_assert(isCompleteInKeyOrder(kBrazilianPortuguese));
static_assert(isCompleteInKeyOrder(kRussian));
static_assert(isCompleteInKeyOrder(kSwedish));
static_assert(isCompleteInKeyOrder(kTurkish));
static_assert(isCompleteInKeyOrder(kSimplifiedChinese));
static_assert(isCompleteInKeyOrder(kTraditionalChinese));

// Copies each view into an owning std::string under its key. emplace keeps the first of any
// duplicate keys, although the static_asserts already rule duplicates out, so each resulting set
// holds exactly 33 entries.
TextSet toTextSet(const TextList& list) {
  TextSet texts;
  for (const Entry& entry : list) {
    // std::string(entry.text) copies exactly the view's bytes with no re-encoding, so texts come
    // back byte for byte as written, placeholders included.
    texts.emplace(entry.key, std::string(entry.text));
  }
  return texts;
}

LocalizedStrings buildTable() {
  // Each list is converted once into a local and then reused for both of its tags, rather than
  // converted once per tag.
  const TextSet czech = toTextSet(kCzech);
  const TextSet danish = toTextSet(kDanish);
  const TextSet german = toTextSet(kGerman);
  // This set is stored under both "en-US" and "en"; the fallback in getLocalizedString reads the
  // "en" copy.
  const TextSet english = toTextSet(kEnglish);
  const TextSet spanish = toTextSet(kSpanish);
  const TextSet finnish = toTextSet(kFinnish);
  const TextSet french = toTextSet(kFrench);
  const TextSet hungarian = toTextSet(kHungarian);
  const TextSet italian = toTextSet(kItalian);
  const TextSet japanese = toTextSet(kJapanese);
  const TextSet korean = toTextSet(kKorean);
  const TextSet norwegianBokmal = toTextSet(kNorwegianBokmal);
  const TextSet dutch = toTextSet(kDutch);
  const TextSet polish = toTextSet(kPolish);
  const TextSet brazilianPortuguese = toTextSet(kBrazilianPortuguese);
  const TextSet russian = toTextSet(kRussian);
  const TextSet swedish = toTextSet(kSwedish);
  const TextSet turkish = toTextSet(kTurkish);
  const TextSet simplifiedChinese = toTextSet(kSimplifiedChinese);
  // Stored only under "zh-TW": a bare "zh" resolves to Simplified Chinese, and tags such as
  // "zh-HK" or "zh-Hant" find no entry and get English.
  const TextSet traditionalChinese = toTextSet(kTraditionalChinese);

  // Each pair copies its TextSet into the map, so the long and short tags of a language are
  // separate maps with equal contents. Keys are plain std::string compared with std::less, so
  // "de-DE", "de" and "DE" are distinct; only the 39 tags listed exist: 19 languages under two
  // tags each, plus "zh-TW". The lookup fallback depends on "en" being among them.
  return LocalizedStrings{
      {"cs-CZ", czech},
      {"cs", czech},
      {"da-DK", danish},
      {"da", danish},
      {"de-DE", german},
      {"de", german},
      {"en-US", english},
      {"en", english},
      {"es-ES", spanish},
      {"es", spanish},
      {"fi-FI", finnish},
      {"fi", finnish},
      {"fr-FR", french},
      {"fr", french},
      {"hu-HU", hungarian},
      {"hu", hungarian},
      {"it-IT", italian},
      {"it", italian},
      {"ja-JP", japanese},
      {"ja", japanese},
      {"ko-KR", korean},
      {"ko", korean},
      {"nb-NO", norwegianBokmal},
      {"nb", norwegianBokmal},
      {"nl-NL", dutch},
      {"nl", dutch},
      {"pl-PL", polish},
      {"pl", polish},
      {"pt-BR", brazilianPortuguese},
      {"pt", brazilianPortuguese},
      {"ru-RU", russian},
      {"ru", russian},
      {"sv-SE", swedish},
      {"sv", swedish},
      {"tr-TR", turkish},
      {"tr", turkish},
      {"zh-CN", simplifiedChinese},
      {"zh", simplifiedChinese},
      {"zh-TW", traditionalChinese},
  };
}

}  // namespace

// C++11 runs the initialisation of a function-local static once, and callers from other threads
// wait for it to finish. If buildTable throws, for example bad_alloc, the static stays
// uninitialised and the next call tries again.
const LocalizedStrings& localizedStrings() {
  // Built on first use, so even a caller from another unit's static
  // initialisation finds it complete.
  static const LocalizedStrings table = buildTable();
  // The reference stays valid until static destruction at program exit, so callers must not keep
  // it beyond that.
  return table;
}

namespace {
// Build the table during start-up, before main() and before any thread
// exists, rather than on the first lookup on the UI thread.
[[maybe_unused]] const LocalizedStrings& builtAtStartUp = localizedStrings();
}  // namespace

// Looks up in two steps, the exact tag and then "en", and returns a copy the caller may change.
// For example, ("de", ON) finds "Ein"; ("de-AT", ON) has no "de-AT" entry and falls back to "On";
// ("DE", ON) also gives "On", because the comparison is case-sensitive; and
// static_cast<StringKey>(99) is in no TextSet, so it gives "".
std::string getLocalizedString(const StringKey& key, const std::string& language) {
  const LocalizedStrings& table = localizedStrings();
  // find(), never operator[]: an unknown tag must not add an entry.
  if (const auto texts = table.find(language); texts != table.end()) {
    // A language that is found but lacks the key falls through to English. Since the
    // static_asserts make every listed language complete, this happens only for values outside the
    // enumeration, which English lacks too.
    if (const auto text = texts->second.find(key); text != texts->second.end()) {
      return text->second;
    }
  }
  // Searches "en" rather than "en-US"; both hold equal texts. If "en" were ever removed from
  // buildTable, every unknown tag would get an empty text.
  if (const auto english = table.find(kFallbackLanguage); english != table.end()) {
    if (const auto text = english->second.find(key); text != english->second.end()) {
      return text->second;
    }
  }
  // Reached only for key values that no language holds, such as values cast from outside 0 to 32.
  return {};
}

}  // namespace quor::system_tray
