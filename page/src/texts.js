var T = {};
T.en = {
"ui.noData": "This page contains no report data."
};
